#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class WebShellModel;

// What the web window's status overlay shows, worked out from the window's model: the
// spinner with its caption while loading, the slow line and its retry link once loading
// has been slow, a failure screen with its title, explanation and buttons. The QML view
// only binds to it and calls retry() / signOut().
class WebShellStatusContent : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showsLoading READ showsLoading NOTIFY changed)
    Q_PROPERTY(bool showsSlow READ showsSlow NOTIFY changed)
    Q_PROPERTY(bool showsFailure READ showsFailure NOTIFY changed)
    Q_PROPERTY(bool showsSignOut READ showsSignOut NOTIFY changed)
    Q_PROPERTY(QString loadingCaption READ loadingCaption CONSTANT)
    Q_PROPERTY(QString slowText READ slowText CONSTANT)
    Q_PROPERTY(QString retryText READ retryText CONSTANT)
    Q_PROPERTY(QString signOutText READ signOutText CONSTANT)
    Q_PROPERTY(QString failureTitle READ failureTitle NOTIFY changed)
    Q_PROPERTY(QString failureBody READ failureBody NOTIFY changed)
    // Raised on every appearance change; the view rebuilds itself on it so that every
    // colour is read again.
    Q_PROPERTY(int themeVersion READ themeVersion NOTIFY themeVersionChanged)

public:
    WebShellStatusContent(WebShellModel *model, std::function<void()> onRetry, std::function<void()> onSignOut,
                          QObject *parent = nullptr);

    bool showsLoading() const;
    bool showsSlow() const;
    bool showsFailure() const;
    bool showsSignOut() const;
    QString loadingCaption() const { return QStringLiteral("Opening Wendelbrook…"); }
    QString slowText() const { return QStringLiteral("This is taking longer than usual."); }
    QString retryText() const { return QStringLiteral("Try Again"); }
    QString signOutText() const { return QStringLiteral("Sign Out"); }
    QString failureTitle() const;
    QString failureBody() const;
    int themeVersion() const;

    Q_INVOKABLE void retry();
    Q_INVOKABLE void signOut();

signals:
    void changed();
    void themeVersionChanged();

private:
    QPointer<WebShellModel> m_model;
    std::function<void()> m_onRetry;
    std::function<void()> m_onSignOut;
};
