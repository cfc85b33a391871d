// The floor under start-up and memory at rest for a tray program whose panel is drawn by Qt
// Quick: the bare tray program (bare_tray.cpp) plus a QML engine and a hidden Quick window
// holding a small panel (a rectangle, a title and a button), ready to show, drawn by the
// software renderer as the application's windows are. Nothing of ours is in it, so what it
// costs above bare_tray is what Qt Quick costs before a single view of ours is loaded.
// It writes "Tray initialised" like bare_tray; benchmarks/measure-startup.py runs it as
// `--bare`.

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSystemTrayIcon>
#include <QTimer>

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

} // namespace

int main(int argc, char *argv[])
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("BareQuickTray"));
    QApplication::setQuitOnLastWindowClosed(false);

    int secondsLeft = 25 * 60;
    QSystemTrayIcon tray(countdownIcon(secondsLeft));
    tray.setToolTip(QStringLiteral("Bare tray"));
    tray.show();

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kPanel, QUrl());
    std::unique_ptr<QObject> panel(component.create());
    if (!panel) {
        std::fputs(qPrintable(component.errorString()), stderr);
        return 1;
    }
    QQuickWindow window;
    window.setFlags(Qt::Tool | Qt::FramelessWindowHint);
    window.resize(300, 120);
    qobject_cast<QQuickItem *>(panel.get())->setParentItem(window.contentItem());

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
