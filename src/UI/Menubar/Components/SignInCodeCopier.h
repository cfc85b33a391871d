#pragma once

#include "Platform/Scheduler.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

// The copy button behind the sign-in code: puts the code on the clipboard and reads
// "Copied" until two seconds after the last copy. Main thread only.
class SignInCodeCopier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isCopied READ isCopied NOTIFY isCopiedChanged)

public:
    static constexpr std::chrono::milliseconds kCopiedTime{2000};
    using Write = std::function<void(const QString &code)>;

    static QString accessibilityLabel() { return QStringLiteral("Copy sign-in code"); }

    // Empty scheduler: the continuous clock's timers. Empty writer: the desktop clipboard,
    // cleared and then given the code as plain text.
    explicit SignInCodeCopier(Scheduler scheduler = {}, Write write = {}, QObject *parent = nullptr);
    ~SignInCodeCopier() override;

    bool isCopied() const { return m_isCopied; }

    Q_INVOKABLE void copy(const QString &code);
    // Ends "Copied" at once; a pending reset never runs.
    Q_INVOKABLE void stop();

signals:
    void isCopiedChanged();

private:
    void setCopied(bool copied);
    void cancelReset();

    Scheduler m_scheduler;
    Write m_write;
    Cancel m_reset;
    bool m_isCopied = false;
};
