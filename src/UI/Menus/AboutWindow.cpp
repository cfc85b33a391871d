/*
 * Builds the dialog's column of icon, name and version once, in the constructor, and leaves what
 * can change later to applyTheme. That method runs at the end of construction, on each theme
 * change and before each showing, so colours and icon are current whenever the window appears.
 */
#include "UI/Menus/AboutWindow.h"

#include "Config/AppConfig.h"
#include "UI/Menubar/Theme/MenubarTheme.h"
#include "UI/Theme/AppIcon.h"
#include "UI/Theme/ThemeNotifier.h"

#include <QLabel>
#include <QVBoxLayout>

AboutWindow::AboutWindow(const QString &version, const QString &buildNumber, QWidget *parent)
    : AboutWindow(version, buildNumber, AppIcon::shared(), parent)
{
}

AboutWindow::AboutWindow(const QString &version, const QString &buildNumber, const QIcon &icon, QWidget *parent)
    : QDialog(parent)
    , m_appIcon(icon)
{
    setObjectName(QStringLiteral("aboutWindow"));
    setWindowTitle(QStringLiteral("About %1").arg(AppConfig::appName()));
    setAutoFillBackground(true);

    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("icon"));
    m_icon->setFixedSize(kIconSize, kIconSize);
    m_icon->setAlignment(Qt::AlignCenter);

    m_name = new QLabel(AppConfig::appName(), this);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setFont(MenubarTheme::displayFont(20, 600));

    // Both values go in through one arg call, so a "%2" inside the version text would stay as it
    // is.
    m_version = new QLabel(QStringLiteral("Version %1 (%2)").arg(version, buildNumber), this);
    m_version->setObjectName(QStringLiteral("version"));
    m_version->setFont(MenubarTheme::uiFont(12, 400));
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 28, 24, 28);
    layout->setSpacing(0);
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    layout->addWidget(m_name, 0, Qt::AlignHCenter);
    layout->addSpacing(6);
    layout->addWidget(m_version, 0, Qt::AlignHCenter);

    // Must follow the creation of the labels, which applyTheme dereferences.
    applyTheme();
    connect(&ThemeNotifier::shared(), &ThemeNotifier::themeDidChange, this, &AboutWindow::applyTheme);
    // The height follows the fonts: margins, icon and gaps take 28 + 96 + 16 + 6 + 28 = 174, and
    // the two text lines add theirs.
    setFixedSize(kWidth, layout->sizeHint().height());
}

QString AboutWindow::versionText() const
{
    return m_version->text();
}

void AboutWindow::showEvent(QShowEvent *event)
{
    applyTheme();
    QDialog::showEvent(event);
}

void AboutWindow::applyTheme()
{
    QPalette colours = palette();
    colours.setColor(QPalette::Window, MenubarTheme::background());
    colours.setColor(QPalette::WindowText, MenubarTheme::textPrimary());
    setPalette(colours);
    // A copy, so that only the version line gets the secondary colour; the name takes the dialog's
    // own palette.
    QPalette secondary = colours;
    secondary.setColor(QPalette::WindowText, MenubarTheme::textSecondaryStrong());
    m_version->setPalette(secondary);
    // At a pixel ratio of 2 the icon is requested at 192 device pixels and still fills 96 logical
    // ones.
    m_icon->setPixmap(m_appIcon.pixmap(QSize(kIconSize, kIconSize), devicePixelRatioF()));
}
