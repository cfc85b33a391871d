/*
 * Stores a failure's domain, code and detail, and composes the text behind what() and summary()
 * once.
 */
#include "Platform/AppError.h"

// m_what reads m_domain and m_code, so it must stay declared after them. The detail is left out of
// it.
AppError::AppError(QString domain, int code, QString detail)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_detail(std::move(detail))
    , m_what((m_domain + QStringLiteral(" code ") + QString::number(m_code)).toStdString())
{
}

QString AppError::summary() const
{
    return QString::fromStdString(m_what);
}
