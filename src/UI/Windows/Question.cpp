#include "UI/Windows/Question.h"

#include "UI/Accessibility/QuickAccessibility.h"
#include "UI/Menubar/Theme/WidgetPalette.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QSpacerItem>
#include <QWindow>

#include <algorithm>

namespace {

// A message box fixes its size to its layout's least size each time it shows, and allows its
// title only a little room: a row of the least width is what widens it.
void widen(QMessageBox &box)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    const QMargins layoutMargins = grid->contentsMargins();
    const QMargins boxMargins = box.contentsMargins();
    const int room = Question::leastWidth(box.windowTitle(), QApplication::font()) - layoutMargins.left()
        - layoutMargins.right() - boxMargins.left() - boxMargins.right();
    grid->addItem(new QSpacerItem(room, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1, -1);
}

// Keeps the keys that answer a question (Return, Enter, Space) from it until the user picks
// one of its buttons, by Tab or with the pointer; then it goes. Escape still cancels.
class StrayKeyGuard : public QObject {
public:
    static constexpr const char *kName = "strayKeyGuard";

    explicit StrayKeyGuard(QMessageBox &box)
        : QObject(&box)
    {
        setObjectName(QString::fromLatin1(kName));
        box.installEventFilter(this);
        const QList<QAbstractButton *> buttons = box.buttons();
        for (QAbstractButton *button : buttons)
            button->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_picked)
            return false;
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
        }
        case QEvent::FocusIn: {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (watched != parent()
                && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::MouseFocusReason))
                pick();
            return false;
        }
        case QEvent::MouseButtonPress:
            if (watched != parent())
                pick();
            return false;
        default:
            return false;
        }
    }

private:
    void pick()
    {
        m_picked = true;
        // Brought forward again before it is gone, the question gets a guard of its own.
        setObjectName(QString());
        deleteLater();
    }

    bool m_picked = false;
};

// The questions waiting in ask(), in the order they were asked. Each waits in an event loop of
// its own, inside the loop of the one asked before it.
QList<QPointer<QMessageBox>> &waiting()
{
    static QList<QPointer<QMessageBox>> questions;
    return questions;
}

// The question on the screen: shown and not answered yet. A question asked while another is
// there waits its turn unshown, so there is one at most.
QMessageBox *inFront()
{
    const QList<QPointer<QMessageBox>> &questions = waiting();
    for (const QPointer<QMessageBox> &question : questions) {
        if (question && question->isVisible())
            return question;
    }
    return nullptr;
}

// Until the user picks one of the buttons of `box`, none holds the keyboard or answers Return.
void guardKeys(QMessageBox &box)
{
    if (!box.findChild<QObject *>(QString::fromLatin1(StrayKeyGuard::kName), Qt::FindDirectChildrenOnly))
        new StrayKeyGuard(box);
    // Shown, a message box gives the keyboard to its default button.
    box.setFocus(Qt::OtherFocusReason);
}

// Waits while another question is on the screen, answered or gone; false when `box` itself
// was answered meanwhile (withdrawn).
bool waitForTurn(QMessageBox &box)
{
    bool answered = false;
    QEventLoop turn;
    QObject::connect(&box, &QDialog::finished, &turn, [&] {
        answered = true;
        turn.quit();
    });
    for (QMessageBox *ahead = inFront(); ahead && !answered; ahead = inFront()) {
        const QList<QMetaObject::Connection> watches{
            QObject::connect(ahead->windowHandle(), &QWindow::visibleChanged, &turn, &QEventLoop::quit),
            QObject::connect(ahead, &QObject::destroyed, &turn, &QEventLoop::quit)};
        turn.exec();
        for (const QMetaObject::Connection &watch : watches)
            QObject::disconnect(watch);
    }
    return !answered;
}

} // namespace

int Question::ask(QMessageBox &box, Opening opening)
{
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    WidgetPalette::follow(box);
    widen(box);
    // Qt keeps the pointer and the keyboard from a window under a waiting question, but not
    // a screen reader's actions: they would start and end sessions under it.
    QuickAccessibility::setActionGuard(&Question::bringForward);
    // The keyboard is with one of our windows (the dropdown, another question) or was until
    // just now (a window hidden for this question): unless the user asked for this question
    // there, what they type is not meant for it. One on the screen keeps the keyboard and
    // stays in front until it is answered; only then does this one show, and the keys that
    // follow were meant for the one answered.
    const bool queued = inFront() != nullptr;
    const bool typedElsewhere = queued || (opening == Opening::ByItself && QGuiApplication::focusWindow());
    waiting().append(&box);
    const bool turn = !queued || waitForTurn(box);
    if (turn && typedElsewhere)
        guardKeys(box);
    const int answer = turn ? box.exec() : box.result();
    waiting().removeIf([&box](const QPointer<QMessageBox> &question) { return !question || question == &box; });
    return answer;
}

bool Question::isWaiting()
{
    const QList<QPointer<QMessageBox>> &questions = waiting();
    return std::any_of(questions.cbegin(), questions.cend(),
                       [](const QPointer<QMessageBox> &question) { return !question.isNull(); });
}

void Question::showOpen()
{
    QMessageBox *open = inFront();
    if (!open)
        return;
    open->showNormal();
    open->raise();
    open->activateWindow();
}

bool Question::bringForward()
{
    if (!isWaiting())
        return false;
    // A key typed for the window the user was heading to would otherwise press the focused
    // button or the default one.
    if (QMessageBox *open = inFront()) {
        guardKeys(*open);
        showOpen();
    }
    return true;
}

void Question::withdraw(QMessageBox &box)
{
    const QList<QAbstractButton *> buttons = box.buttons();
    for (QAbstractButton *button : buttons) {
        if (box.buttonRole(button) == QMessageBox::RejectRole) {
            button->click();
            return;
        }
    }
    box.reject();
}

void Question::raisePanel(QWindow &panel)
{
    panel.raise();
    QWindow *open = QGuiApplication::modalWindow();
    if (open && open != &panel)
        open->raise();
}

int Question::leastWidth(const QString &title, const QFont &font)
{
    // Title bars set their title in bold, mostly.
    QFont bold(font);
    bold.setBold(true);
    return std::max(kLeastWidth, QFontMetrics(bold).horizontalAdvance(title) + kTitleBarRoom);
}
