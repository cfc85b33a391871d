#pragma once

#include <QString>

class QFont;
class QMessageBox;
class QWindow;

// The questions the application asks in message boxes (quitting during a session, an update
// that is required, moving the application into place) and how they stand among its floating
// panels. The cards, the video panel and the dropdown stay above other windows: a window
// manager keeps them in a layer above the normal one, where a plain message box opens under
// them, its text and buttons hidden. A question must be answered before anything else goes
// on, so it goes into that layer too, opens above every panel showing, and stays above a
// panel shown or raised while it is open. While it waits, no other window of the application
// opens or takes an action: each way into one brings the question forward instead. One
// question is on the screen at a time: a question asked while others wait stays unshown
// until they are answered, in the order asked. Main thread only.
class Question {
public:
    Question() = delete;

    // Room a title bar takes beside its title: the window's icon, up to four buttons and the
    // gaps between them, in the larger themes.
    static constexpr int kTitleBarRoom = 160;
    // The narrowest question, so that a short title still shows whole in a window manager's
    // font larger than the application's.
    static constexpr int kLeastWidth = 360;

    // What brings a question up.
    enum class Opening {
        // The user's own request (Quit chosen, a move they agreed to failing): the keys that
        // follow are meant for it.
        Requested,
        // Something the user did not ask for just now (the service refusing this build, the
        // offer to move the application as it starts): the user may be typing for any window,
        // of this application or another.
        ByItself,
    };

    // Runs `box` until it is answered or withdrawn; returns what QMessageBox::exec() returns.
    // Asked while other questions wait, it shows once they are answered, in the order asked. One
    // that opens by itself, wherever the keyboard was, or shows after waiting its turn, takes no
    // Return, Enter or Space until the user picks one of its buttons, as bringForward() makes
    // it: those keys were typed for another window. One the user asked for answers them at once.
    static int ask(QMessageBox &box, Opening opening = Opening::ByItself);
    // Whether a question asked through ask() waits for its answer.
    static bool isWaiting();
    // Shows the question on the screen in front of every window, restored where it was
    // minimised, with the keyboard; nothing when none is.
    static void showOpen();
    // What every way into another window of the application does first (the tray item, a
    // menu row, a link, a screen reader's action): while a question waits, it is shown as
    // showOpen() does and true is returned, and the way in goes no further. The user was
    // heading elsewhere and may be typing for it: until they pick one of the question's
    // buttons, none holds the keyboard or answers Return; Escape still cancels.
    static bool bringForward();
    // Answers `box` as its Cancel (the button in the reject role) does and closes it: what
    // it asked about is gone.
    static void withdraw(QMessageBox &box);
    // Raises one of the application's floating panels; a question open meanwhile stays
    // above it.
    static void raisePanel(QWindow &panel);
    // The least width of a question's window titled `title`, where `font` is the
    // application's font.
    static int leastWidth(const QString &title, const QFont &font);
};
