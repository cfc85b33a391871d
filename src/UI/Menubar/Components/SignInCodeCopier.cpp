/*
 * Puts a code on the clipboard and keeps a flag raised for a limited time afterwards. copy()
 * writes, raises the flag and schedules its reset; stop() cancels that reset and lowers the flag
 * at once. m_reset is empty while no reset waits.
 */
#include "UI/Menubar/Components/SignInCodeCopier.h"

#include "Platform/Scheduling.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

SignInCodeCopier::SignInCodeCopier(Scheduler scheduler, Write write, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler ? std::move(scheduler) : Scheduling::continuous())
    , m_write(std::move(write))
{
    if (!m_write) {
        m_write = [](const QString &code) {
            if (QClipboard *clipboard = QGuiApplication::clipboard()) {
                clipboard->clear();
                clipboard->setText(code);
            }
        };
    }
}

SignInCodeCopier::~SignInCodeCopier()
{
    cancelReset();
}

void SignInCodeCopier::copy(const QString &code)
{
    m_write(code);
    setCopied(true);
    // "Copied" lasts from the last copy: an earlier copy's reset must not cut it short.
    cancelReset();
    m_reset = m_scheduler(kCopiedTime, [self = QPointer<SignInCodeCopier>(this)] {
        if (!self)
            return;
        // This reset has run, so cancelReset() must find nothing left to cancel.
        self->m_reset = nullptr;
        self->setCopied(false);
    });
}

void SignInCodeCopier::stop()
{
    cancelReset();
    setCopied(false);
}

void SignInCodeCopier::cancelReset()
{
    if (m_reset) {
        // Moved out first, so m_reset is already empty while the cancel function runs.
        Cancel cancel = std::move(m_reset);
        m_reset = nullptr;
        cancel();
    }
}

void SignInCodeCopier::setCopied(bool copied)
{
    if (m_isCopied == copied)
        return;
    m_isCopied = copied;
    emit isCopiedChanged();
}
