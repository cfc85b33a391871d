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

QString WelcomeModel::explanation() const
{
    return QStringLiteral("There\u2019s no Dock icon. Look for this icon at the top right of your screen. Click it to "
                          "see which friends are working and start a session alongside them.");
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

QString WelcomeModel::helpText() const
{
    if (!m_isIconHelpShown)
        return {};
    return QStringLiteral("The Wendelbrook icon is hidden: your menu bar is too full, or the notch is covering it. "
                          "Quit a menu bar app or two, then click ")
        + primaryTitle() + QStringLiteral(" again.");
}

void WelcomeModel::primary()
{
    if (onPrimary)
        onPrimary();
}
