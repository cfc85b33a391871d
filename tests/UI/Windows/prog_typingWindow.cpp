// Another program's window the user types into, on the same display as the test: a text field
// alone in a window of its own, a separate X client.
// Usage: prog_typingWindow
// Prints "window ID" (its X window, in decimal) once the window has the keyboard, then
// "text TEXT" each time the field's text changes; runs until its standard input closes.
#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QWindow>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    auto say = [](const QString &line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    };
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("Another program"));
    field.resize(300, 40);
    QObject::connect(&field, &QLineEdit::textChanged, [&say](const QString &text) { say("text " + text); });
    bool announced = false;
    QObject::connect(&app, &QGuiApplication::focusWindowChanged, [&](QWindow *window) {
        if (window && !announced) {
            announced = true;
            say(QStringLiteral("window %1").arg(field.winId()));
        }
    });
    // The test that started it ends it by closing the pipe, even when the test itself ends
    // without a word.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char byte = 0;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            QCoreApplication::quit();
    });
    field.show();
    field.activateWindow();
    return QApplication::exec();
}
