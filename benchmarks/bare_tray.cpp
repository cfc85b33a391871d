// The yardstick of start-up and memory at rest: the least a Qt tray program does. A widgets
// application with one tray icon whose picture, a countdown, is painted anew once a second.
// It writes "Tray initialised" to standard error on the first turn of its event loop after
// the icon was shown, the point that matches the application's "Menubar initialised".
// benchmarks/measure-startup.py runs it beside the application.
//
// Built a second time as bare_quick_tray (BARE_TRAY_QUICK_PANEL): the same program with a QML
// engine and a hidden Quick window holding a small panel (a rectangle, a title and a button),
// ready to show and drawn by the software renderer as the application's windows are. Nothing
// of ours is in it, so what it costs above bare_tray is what Qt Quick costs before a single
// view of ours is loaded (`measure-startup.py --floor`). A click on its tray item shows the
// panel in the top-right corner and the next one hides it: the time from the click to the
// panel's first frame on the display is the least any dropdown can take on that desktop
// (`measure-first-open.py --floor`).

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

#ifdef BARE_TRAY_QUICK_PANEL
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#endif

#include <cstdio>
#include <memory>

namespace {

QIcon countdownIcon(int secondsLeft)
{
    QIcon icon;
    for (const int size : {22, 44, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, size / 11.0));
        painter.drawEllipse(QRectF(pixmap.rect()).adjusted(size / 10.0, size / 10.0, -size / 10.0, -size / 10.0));
        QFont font = painter.font();
        font.setPixelSize(size * 4 / 11);
        painter.setFont(font);
        painter.drawText(pixmap.rect(), Qt::AlignCenter,
                         QStringLiteral("%1\n%2").arg(secondsLeft / 60).arg(secondsLeft % 60, 2, 10, QLatin1Char('0')));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

#ifdef BARE_TRAY_QUICK_PANEL
const char kPanel[] = R"(
import QtQuick
Rectangle {
    width: 300; height: 120; radius: 12; color: "white"
    Column {
        anchors.fill: parent; anchors.margins: 20; spacing: 12
        Text { text: "bare"; font.pixelSize: 16 }
        Rectangle {
            width: parent.width; height: 38; radius: 8; color: "teal"
            Text { anchors.centerIn: parent; text: "Start"; color: "white" }
            MouseArea { anchors.fill: parent }
        }
    }
}
)";
#endif

} // namespace

int main(int argc, char *argv[])
{
#ifdef BARE_TRAY_QUICK_PANEL
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("BareTray"));
    QApplication::setQuitOnLastWindowClosed(false);

    int secondsLeft = 25 * 60;
    QSystemTrayIcon tray(countdownIcon(secondsLeft));
    tray.setToolTip(QStringLiteral("Bare tray"));
    tray.show();

#ifdef BARE_TRAY_QUICK_PANEL
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kPanel, QUrl());
    const std::unique_ptr<QObject> panel(component.create());
    if (!panel) {
        std::fputs(qPrintable(component.errorString()), stderr);
        return 1;
    }
    QQuickWindow window;
    window.setFlags(Qt::Tool | Qt::FramelessWindowHint);
    window.resize(300, 120);
    qobject_cast<QQuickItem *>(panel.get())->setParentItem(window.contentItem());
    QObject::connect(&tray, &QSystemTrayIcon::activated, &window, [&window](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger)
            return;
        if (window.isVisible()) {
            window.hide();
            return;
        }
        const QRect area = window.screen()->availableGeometry();
        window.setPosition(area.right() - window.width() - 10, area.top() + 5);
        window.show();
        window.raise();
        window.requestActivate();
    });
#endif

    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &tray, [&] {
        secondsLeft = secondsLeft > 0 ? secondsLeft - 1 : 25 * 60;
        tray.setIcon(countdownIcon(secondsLeft));
    });
    tick.start(1000);

    QTimer::singleShot(0, &app, [] {
        std::fputs("Tray initialised\n", stderr);
        std::fflush(stderr);
    });
    return QApplication::exec();
}
