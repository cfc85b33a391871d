/*
 * Derives both yes-or-no answers from the virtual mark(), so a member without a mark reads as
 * false for either.
 */
#include "Video/Session/VideoMemberMarks.h"

namespace {

class NoVideo final : public VideoMemberMarks {
public:
    bool isAvailable() const override { return false; }
    std::optional<VideoMemberMark> mark(const QString &) const override { return std::nullopt; }
};

} // namespace

bool VideoMemberMarks::isReceiving(const QString &memberId) const
{
    const auto found = mark(memberId);
    return found && found->isReceiving;
}

bool VideoMemberMarks::isPublic(const QString &memberId) const
{
    const auto found = mark(memberId);
    return found && found->isPublic;
}

VideoMemberMarks &VideoMemberMarks::none()
{
    // Built on the first call and shared by every caller, so none may delete it.
    static NoVideo instance;
    return instance;
}
