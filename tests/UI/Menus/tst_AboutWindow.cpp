// The About window as a user sees it: the application's icon, name, version and build in
// the app's faces and the theme's colours, at a proper window's size; pictures of both
// appearances compared with their references.

#include "Config/ResourceBundle.h"
#include "UI/Menubar/Theme/MenubarTheme.h"
#include "UI/Menus/AboutWindow.h"
#include "UI/Theme/AppIcon.h"
#include "UI/Theme/AppTheme.h"
#include "UI/Theme/ThemeNotifier.h"
#include "support/Screenshots.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTest>

namespace {

QDir bundle()
{
    return QDir(qEnvironmentVariable("WENDELBROOK_TEST_RESOURCES") + QLatin1Char('/') + ResourceBundle::bundleName());
}

} // namespace

class AboutWindowTest : public QObject {
    Q_OBJECT

    QIcon m_icon;

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("WENDELBROOK_TEST_RESOURCES"))
            QSKIP("WENDELBROOK_TEST_RESOURCES is not set (run through ctest)");
        Screenshots::useSoftwareRenderer();
        m_icon = AppIcon::lazilyFromFolder(bundle());
        QVERIFY(!m_icon.isNull());
    }

    // A screen reader lists it among the application's windows as a dialog, titled, and
    // Escape closes it as any dialog's does.
    void isADialogToScreenReadersAndTheKeyboard()
    {
        AboutWindow window(QStringLiteral("1.2.3"), QStringLiteral("45"), m_icon);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&window);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Dialog);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("About Wendelbrook"));
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(!window.isVisible());
    }

    void showsIconNameVersionAndBuild_data() { Screenshots::addAppearanceRows(); }
    void showsIconNameVersionAndBuild()
    {
        QFETCH(bool, dark);
        const QString suffix = Screenshots::useAppearance(dark);
        AboutWindow window(QStringLiteral("1.2.3"), QStringLiteral("45"), m_icon);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(window.windowTitle(), QStringLiteral("About Wendelbrook"));
        const auto *icon = window.findChild<QLabel *>(QStringLiteral("icon"));
        const auto *name = window.findChild<QLabel *>(QStringLiteral("name"));
        const auto *version = window.findChild<QLabel *>(QStringLiteral("version"));
        QVERIFY(icon && name && version);
        QVERIFY(!icon->pixmap().isNull());
        QCOMPARE(icon->size(), QSize(96, 96));
        QCOMPARE(name->text(), QStringLiteral("Wendelbrook"));
        QCOMPARE(window.versionText(), QStringLiteral("Version 1.2.3 (45)"));
        // The packaged faces, not whatever the desktop's default is.
        QCOMPARE(QFontInfo(name->font()).family(), QStringLiteral("Source Serif 4"));
        QCOMPARE(QFontInfo(version->font()).family(), MenubarTheme::uiFamilyName());
        QCOMPARE(window.palette().color(QPalette::Window), MenubarTheme::background());
        QCOMPARE(version->palette().color(QPalette::WindowText), MenubarTheme::textSecondaryStrong());
        // A proper About window, 300 px wide and fixed in size, everything in it.
        QCOMPARE(window.width(), 300);
        QVERIFY(window.height() >= 200);
        QCOMPARE(window.minimumSize(), window.maximumSize());
        for (const QWidget *part : {static_cast<const QWidget *>(icon), static_cast<const QWidget *>(name),
                                    static_cast<const QWidget *>(version)})
            QVERIFY(window.rect().contains(part->geometry()));

        const QString failure = Screenshots::compareImageWithReference(window.grab().toImage(), QStringLiteral("about"),
                                                                       QStringLiteral("window") + suffix);
        AppTheme::setCurrent(AppTheme(false));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // The window follows a change of appearance while it is open.
    void followsTheTheme()
    {
        AppTheme::setCurrent(AppTheme(false));
        AboutWindow window(QStringLiteral("1.2.3"), QStringLiteral("45"), m_icon);
        QCOMPARE(window.palette().color(QPalette::Window), MenubarTheme::background());
        AppTheme::setCurrent(AppTheme(true));
        ThemeNotifier::shared().themeDidChange();
        QCOMPARE(window.palette().color(QPalette::Window), MenubarTheme::background());
        QCOMPARE(window.palette().color(QPalette::WindowText), MenubarTheme::textPrimary());
        AppTheme::setCurrent(AppTheme(false));
    }
};

QTEST_MAIN(AboutWindowTest)
#include "tst_AboutWindow.moc"
