// The yardstick of start-up and memory at rest: the least a Qt tray program does. A widgets
// application with one tray icon whose picture, a countdown, is painted anew once a second.
// It writes "Tray initialised" to standard error on the first turn of its event loop after
// the icon was shown, the point that matches the application's "Menubar initialised".
// benchmarks/measure-startup.py runs it beside the application.

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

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

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("BareTray"));
    QApplication::setQuitOnLastWindowClosed(false);

    int secondsLeft = 25 * 60;
    QSystemTrayIcon tray(countdownIcon(secondsLeft));
    tray.setToolTip(QStringLiteral("Bare tray"));
    tray.show();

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
