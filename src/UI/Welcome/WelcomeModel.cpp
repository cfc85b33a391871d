/*
 * Holds the state behind one welcome window and builds its texts from that state on each read. A
 * setter stores its value and then emits a signal, on which the view's bindings read the texts
 * again. The user's choices leave through two callbacks, either of which may be empty: one for the
 * checkbox, one for the button.
 */
#include "UI/Welcome/WelcomeModel.h"

WelcomeModel::WelcomeModel(bool isSignedIn, bool isHiddenOnLaunch, QObject *parent)
    : QObject(parent)
    , m_isSignedIn(isSignedIn)
    , m_isHiddenOnLaunch(isHiddenOnLaunch)
{
    // The help quotes the button's title, so it follows both.
    connect(this, &WelcomeModel::isSignedInChanged, this, &WelcomeModel::textsChanged);
    connect(this, &WelcomeModel::isIconHelpShownChanged, this, &WelcomeModel::textsChanged);
}

void WelcomeModel::setSignedIn(bool signedIn)
{
    if (m_isSignedIn == signedIn)
        return;
    m_isSignedIn = signedIn;
    emit isSignedInChanged();
}

void WelcomeModel::setHiddenOnLaunch(bool hidden)
{
    // Compared before the assignment: taken after it, the two would always be equal and the signal
    // would never go out.
    const bool changed = m_isHiddenOnLaunch != hidden;
    m_isHiddenOnLaunch = hidden;
    if (changed)
        emit isHiddenOnLaunchChanged();
    if (onHiddenChange)
        onHiddenChange(hidden);
}

void WelcomeModel::setIconHelpShown(bool shown)
{
    if (m_isIconHelpShown == shown)
        return;
    m_isIconHelpShown = shown;
    emit isIconHelpShownChanged();
}

// No property of its own announces this flag, so textsChanged does. Set before
// setIconHelpShown(true), it lets the help open with the right text.
void WelcomeModel::setTrayMissing(bool missing)
{
    if (m_isTrayMissing == missing)
        return;
    m_isTrayMissing = missing;
    emit textsChanged();
}

QString WelcomeModel::explanation() const
{
    return QStringLiteral(
        "There\u2019s no taskbar button. Look for this icon in your panel\u2019s system tray. Click it to see "
        "which friends are working and start a session alongside them.");
}

QString WelcomeModel::statusText() const
{
    return m_isSignedIn ? QStringLiteral("You\u2019re signed in. Your friends see you when you start a session.")
                        : QStringLiteral("Sign in to find your friends. Sign-in finishes in your browser.");
}

QString WelcomeModel::primaryTitle() const
{
    return m_isSignedIn ? QStringLiteral("Show me") : QStringLiteral("Sign in");
}

// Signed out, the help ends in "click Sign in again."; a sign-in while it is up turns that into
// "Show me", through the signals chained in the constructor.
QString WelcomeModel::helpText() const
{
    if (!m_isIconHelpShown)
        return {};
    // GNOME shows no tray until its AppIndicator extension is on; a newly installed extension
    // is listed only in a new session.
    if (m_isTrayMissing)
        return QStringLiteral("The Wendelbrook icon can\u2019t be shown: this desktop has no system tray. On GNOME, "
                              "install the AppIndicator extension (gnome-shell-extension-appindicator), log out and "
                              "back in, turn it on in Extensions, then click ")
            + primaryTitle() + QStringLiteral(" again.");
    return QStringLiteral("The Wendelbrook icon is hidden: your system tray keeps it among its hidden icons. Open them "
                          "with the arrow at the end of the tray, then click ")
        + primaryTitle() + QStringLiteral(" again.");
}

void WelcomeModel::primary()
{
    // The handler may close the window, which releases this model by deleteLater(), so it still
    // exists when the call returns.
    if (onPrimary)
        onPrimary();
}
