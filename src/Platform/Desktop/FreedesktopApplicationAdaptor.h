#pragma once

#include <QDBusAbstractAdaptor>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// The desktop's interface for reaching a running application: a launcher (with
// DBusActivatable=true in the desktop entry), a link handler, or a later start of this
// program calls it on the object of the application id's bus name.
class FreedesktopApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit FreedesktopApplicationAdaptor(QObject *parent);

    static constexpr int kMaxUrisPerCall = 16;
    static constexpr qsizetype kMaxUriLength = 8192;

signals:
    void activateRequested();
    void openRequested(const QStringList &uris);

public slots:
    void Activate(const QVariantMap &platformData);
    void Open(const QStringList &uris, const QVariantMap &platformData);
    // The desktop entry declares no actions, so there is nothing to run.
    void ActivateAction(const QString &actionName, const QVariantList &parameter, const QVariantMap &platformData);
};
