#pragma once

#include "Logging/SummarizedError.h"

#include <QString>

#include <string>

// The one base of the application's typed failures. Asynchronous operations throw
// subclasses through their coroutines; callers catch the concrete type they act on.
// A failure names a domain and an integer code, which is what log summaries show.
class AppError : public SummarizedError {
public:
    AppError(QString domain, int code, QString detail = {});

    const QString &domain() const { return m_domain; }
    int code() const { return m_code; }
    // Extra words for diagnostics; may carry user data, so log it only as a private value.
    const QString &detail() const { return m_detail; }
    const char *what() const noexcept override { return m_what.c_str(); }
    // "<domain> code <code>", as what() says it.
    QString summary() const override;

private:
    QString m_domain;
    int m_code;
    QString m_detail;
    std::string m_what;
};
