/*
 * Builds camera errors through named makers, each fixing the code and whether an underlying error
 * comes with it. The code is stored twice, as a number in the AppError base and as the enum here.
 */
#include "Video/VideoCameraError.h"

VideoCameraError::VideoCameraError(Code code, std::optional<AppError> underlying)
    : AppError(QString::fromLatin1(kDomain), static_cast<int>(code))
    , m_code(code)
    , m_underlying(std::move(underlying))
{
}

VideoCameraError VideoCameraError::negotiationFailed(AppError underlying)
{
    return {Code::NegotiationFailed, std::move(underlying)};
}

VideoCameraError VideoCameraError::startFailed(AppError underlying)
{
    return {Code::StartFailed, std::move(underlying)};
}

VideoCameraError VideoCameraError::denied()
{
    return {Code::Denied, std::nullopt};
}

VideoCameraError VideoCameraError::failed()
{
    return {Code::Failed, std::nullopt};
}

VideoCameraError VideoCameraError::noCamera()
{
    return {Code::NoCamera, std::nullopt};
}

bool operator==(const VideoCameraError &a, const VideoCameraError &b)
{
    if (a.m_code != b.m_code)
        return false;
    // When either side wraps nothing, they are equal only if both do; past this point both
    // optionals hold a value and may be dereferenced.
    if (!a.m_underlying || !b.m_underlying)
        return !a.m_underlying && !b.m_underlying;
    const AppError &x = *a.m_underlying;
    const AppError &y = *b.m_underlying;
    return x.domain() == y.domain() && x.code() == y.code() && x.detail() == y.detail();
}
