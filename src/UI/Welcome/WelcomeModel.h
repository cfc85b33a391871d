#pragma once

#include <QObject>
#include <QString>

#include <functional>

// What one opening of the welcome window shows: the sign-in state, the "Don't show again"
// box and whether the hidden-icon help is up, with every text the view binds. A new model
// is made for each opening, so the help never outlives its window. Main thread.
class WelcomeModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSignedIn READ isSignedIn WRITE setSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(bool isHiddenOnLaunch READ isHiddenOnLaunch WRITE setHiddenOnLaunch NOTIFY isHiddenOnLaunchChanged)
    Q_PROPERTY(bool isIconHelpShown READ isIconHelpShown WRITE setIconHelpShown NOTIFY isIconHelpShownChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString explanation READ explanation CONSTANT)
    Q_PROPERTY(QString illustrationLabel READ illustrationLabel CONSTANT)
    Q_PROPERTY(QString checkboxText READ checkboxText CONSTANT)
    Q_PROPERTY(QString statusText READ statusText NOTIFY isSignedInChanged)
    Q_PROPERTY(QString primaryTitle READ primaryTitle NOTIFY isSignedInChanged)
    Q_PROPERTY(QString helpText READ helpText NOTIFY textsChanged)
    Q_PROPERTY(double logoOpacity READ logoOpacity NOTIFY isIconHelpShownChanged)

public:
    static inline const QString kIllustrationLabel =
        QStringLiteral("The Wendelbrook icon, in the system tray of your panel");

    WelcomeModel(bool isSignedIn, bool isHiddenOnLaunch, QObject *parent = nullptr);

    bool isSignedIn() const { return m_isSignedIn; }
    void setSignedIn(bool signedIn);
    bool isHiddenOnLaunch() const { return m_isHiddenOnLaunch; }
    // Runs onHiddenChange on every assignment, also of the value already held.
    void setHiddenOnLaunch(bool hidden);
    bool isIconHelpShown() const { return m_isIconHelpShown; }
    void setIconHelpShown(bool shown);
    // Which help: the desktop runs no tray at all, or its tray keeps the icon out of sight.
    bool isTrayMissing() const { return m_isTrayMissing; }
    void setTrayMissing(bool missing);

    QString title() const { return QStringLiteral("Wendelbrook lives in your system tray"); }
    QString explanation() const;
    QString illustrationLabel() const { return kIllustrationLabel; }
    QString checkboxText() const { return QStringLiteral("Don\u2019t show again"); }
    QString statusText() const;
    QString primaryTitle() const;
    // Empty while the help is not shown.
    QString helpText() const;
    double logoOpacity() const { return m_isIconHelpShown ? 0.35 : 1.0; }

    // The primary button; the window's controller decides what it does.
    Q_INVOKABLE void primary();

    std::function<void(bool)> onHiddenChange;
    std::function<void()> onPrimary;

signals:
    void isSignedInChanged();
    void isHiddenOnLaunchChanged();
    void isIconHelpShownChanged();
    void textsChanged();

private:
    bool m_isSignedIn;
    bool m_isHiddenOnLaunch;
    bool m_isIconHelpShown = false;
    bool m_isTrayMissing = false;
};
