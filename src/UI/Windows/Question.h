#pragma once

class QMessageBox;
class QWindow;

// The questions the application asks in message boxes (quitting during a session, an update
// that is required, moving the application into place), and the raising of its floating
// panels (the cards, the video panel, the dropdown), which such a question shares the screen
// with. Main thread only.
class Question {
public:
    Question() = delete;

    // Runs `box` until it is answered; returns what QMessageBox::exec() returns.
    static int ask(QMessageBox &box);
    // Raises one of the application's floating panels.
    static void raisePanel(QWindow &panel);
};
