/*
 * Passes the desktop's D-Bus calls on as Qt signals, once the links of a call have been cut down
 * to a bounded number and length.
 */
#include "Platform/Desktop/FreedesktopApplicationAdaptor.h"

#include "Logging/Logger.h"

FreedesktopApplicationAdaptor::FreedesktopApplicationAdaptor(QObject *parent)
    : QDBusAbstractAdaptor(parent)
{
}

void FreedesktopApplicationAdaptor::Activate(const QVariantMap &platformData)
{
    Q_UNUSED(platformData);
    emit activateRequested();
}

void FreedesktopApplicationAdaptor::Open(const QStringList &uris, const QVariantMap &platformData)
{
    Q_UNUSED(platformData);
    // Anything on the session bus may call this; keep what one call can hand in small.
    QStringList accepted;
    // The count is capped before lengths are looked at: of 20 links with one of the first 16 too
    // long, 15 are passed on and 5 are logged as dropped.
    for (const QString &uri : uris.mid(0, kMaxUrisPerCall)) {
        if (uri.size() <= kMaxUriLength)
            accepted.append(uri);
    }
    if (accepted.size() != uris.size())
        Logger::shared().warning(QStringLiteral("app"),
                                 {"Dropped ", pub(uris.size() - accepted.size()), " links of a bus request"});
    // Emitted even when no link is left, so a receiver has to cope with an empty list.
    emit openRequested(accepted);
}

void FreedesktopApplicationAdaptor::ActivateAction(const QString &actionName, const QVariantList &parameter,
                                                   const QVariantMap &platformData)
{
    Q_UNUSED(parameter);
    Q_UNUSED(platformData);
    Logger::shared().debug(QStringLiteral("app"), {"Ignored the unknown action ", priv(actionName)});
}
