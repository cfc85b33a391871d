// The dropdown on a bare X display, as openbox, i3 and many other window managers leave it:
// no compositing manager, so whatever the window leaves clear is black on screen. The
// dropdown then fills its window; a compositor that starts while the application runs gets
// the shadow room back, and loses it again when the compositor goes.

#include "Platform/Desktop/DesktopCompositor.h"
#include "UI/Menubar/Panel/DropdownRootContent.h"
#include "UI/Menubar/Panel/MenubarPanel.h"
#include "UI/QmlTypes/QmlTypes.h"
#include "UI/Menubar/Theme/MenubarQmlTheme.h"
#include "support/AccountServicesFixture.h"
#include "support/MenubarViewModelFixture.h"
#include "support/Screenshots.h"
#include "support/VirtualClock.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QScreen>
#include <QTest>

// Xlib's macros (None, Bool, Status…) clash with Qt's names: include it last.
#include <X11/Xlib.h>

namespace {

const QRect kArea(0, 0, 1280, 1024);

// A compositing manager as far as anyone can tell from outside: a client of its own that
// owns the screen's _NET_WM_CM_S<n> selection.
class StandInCompositor {
public:
    StandInCompositor()
        : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(m_display));
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(m_display, XInternAtom(m_display, name.constData(), False), m_window, CurrentTime);
        XSync(m_display, False);
    }
    ~StandInCompositor() { stop(); }
    StandInCompositor(const StandInCompositor &) = delete;
    StandInCompositor &operator=(const StandInCompositor &) = delete;

    bool isRunning() const { return m_display != nullptr; }
    // The compositor quits: its client goes, and the selection with it.
    void stop()
    {
        if (m_display)
            XCloseDisplay(m_display);
        m_display = nullptr;
    }

private:
    Display *m_display;
    unsigned long m_window = 0;
};

// What the screen shows where the window is: without a compositor, the window's own pixels.
QImage onScreen(const QWindow &window)
{
    const QRect frame = window.geometry();
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

qsizetype blackPixels(const QImage &image)
{
    qsizetype count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            count += (line[x] & 0xFFFFFF) == 0;
    }
    return count;
}

} // namespace

class DropdownWithoutCompositorDesktop : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs QT_QPA_PLATFORM=xcb under xvfb-run (run through ctest)");
        Screenshots::useSoftwareRenderer();
        Screenshots::useAppearance(false);
        QmlTypes::registerAll();
    }

    void theDropdownFillsItsWindowUntilACompositorRuns()
    {
        QVERIFY2(!DesktopCompositor::shared().isActive(), "the bare display has a compositing manager");
        AccountServicesFixture services;
        VirtualClock clock;
        MenubarViewModelFixture::Fixture model;
        DropdownRootContent::Dependencies dependencies;
        dependencies.oauthManager = services.account.manager.get();
        DropdownRootContent content(model.vm(), dependencies);
        MenubarQmlTheme theme;
        QQmlEngine engine;
        MenubarPanel panel(engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendelbrook/MenubarDropdownView.qml")),
                           {{QStringLiteral("content"), QVariant::fromValue<QObject *>(&content)},
                            {QStringLiteral("theme"), QVariant::fromValue<QObject *>(&theme)}},
                           {clock.scheduler(), [] { return QPoint(1200, 2); }, [](QPoint) { return kArea; }, {}});
        QVERIFY(panel.rootItem());
        panel.positionBelow(std::nullopt, MenubarPanelHosting::Opening::TrayClick);
        panel.orderFront();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QQuickItem *card = panel.rootItem()->findChild<QQuickItem *>(QStringLiteral("dropdownCard"));
        QVERIFY(card);
        QTRY_VERIFY(card->height() > 0);

        // Every pixel of the window is the card's: no clear margin, no clear corner.
        QTRY_VERIFY(content.logInPromptShown());
        QTRY_COMPARE(panel.size(), card->size().toSize());
        QImage shown;
        QTRY_VERIFY(!(shown = onScreen(panel)).isNull() && shown == onScreen(panel));
        QCOMPARE(blackPixels(shown), 0);
        const QString difference = Screenshots::compareImageWithReference(shown, QStringLiteral("dropdown"),
                                                                          QStringLiteral("without-compositor"));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));

        // A compositor starts: the card takes back its shadow room, and the window is placed
        // again around the card, which stays 10 px inside the screen's right edge and under the
        // same tray.
        const QRect bare = panel.geometry();
        auto compositor = std::make_unique<StandInCompositor>();
        QVERIFY(compositor->isRunning());
        QTRY_VERIFY(DesktopCompositor::shared().isActive());
        const QMargins room = DropdownCard::shadowRoom(true);
        // The size is the one X last reported: the answer to an earlier resize may still be
        // on its way, and the last one wins.
        QTRY_COMPARE(panel.size(), bare.size().grownBy(room));
        QCOMPARE(card->mapToScene(QPointF(0, 0)).toPoint(), QPoint(room.left(), room.top()));
        clock.advance(MenubarPanel::kRepositionDelay);
        QTRY_COMPARE(panel.geometry().marginsRemoved(room), bare);

        // It quits: the room goes again.
        compositor->stop();
        QTRY_VERIFY(!DesktopCompositor::shared().isActive());
        QTRY_COMPARE(panel.size(), bare.size());
        clock.advance(MenubarPanel::kRepositionDelay);
        QTRY_COMPARE(panel.geometry(), bare);
        QTRY_COMPARE(blackPixels(onScreen(panel)), 0);
    }
};

QTEST_MAIN(DropdownWithoutCompositorDesktop)
#include "tst_DropdownWithoutCompositorDesktop.moc"
