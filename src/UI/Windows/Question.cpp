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

// A question asked through ask() whose asking has not returned yet.
struct Asked {
    QPointer<QMessageBox> box;
    // The loop its asking waits in.
    QEventLoop *loop = nullptr;
    // What the user types as it shows was meant for another window.
    bool guarded = false;
    bool shown = false;
    bool answered = false;
};

// The questions asked, in the order they were asked. Each asking waits in an event loop of its
// own, inside the loop of the one asked before it; which shows is decided here, not by which
// loop is innermost.
QList<Asked> &asked()
{
    static QList<Asked> questions;
    return questions;
}

// The question on the screen: shown and not answered yet. A question asked while another is
// there waits its turn unshown, so there is one at most.
QMessageBox *inFront()
{
    for (const Asked &question : std::as_const(asked())) {
        if (question.box && question.shown && !question.answered)
            return question.box;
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

void showNext();

// The question asked in `loop` is answered, withdrawn, hidden or gone: its asking returns once
// the loops inside its loop have, and the next question asked shows meanwhile.
void settle(QEventLoop *loop)
{
    for (Asked &question : asked()) {
        if (question.loop == loop && !question.answered) {
            question.answered = true;
            loop->quit();
        }
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), &showNext, Qt::QueuedConnection);
}

// Shows the oldest question not answered yet, unless one is on the screen.
void showNext()
{
    if (inFront())
        return;
    for (Asked &question : asked()) {
        if (!question.box || question.answered)
            continue;
        QMessageBox &box = *question.box;
        question.shown = true;
        if (question.guarded)
            guardKeys(box);
        // As exec() shows it.
        box.setAttribute(Qt::WA_ShowModal, true);
        box.show();
        QEventLoop *loop = question.loop;
        QObject::connect(box.windowHandle(), &QWindow::visibleChanged, loop, [&box, loop](bool visible) {
            // Minimised, a window is still visible.
            if (!visible && !box.isVisible())
                settle(loop);
        });
        return;
    }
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
    // Unless the user asked for this question, what they type as it opens was meant for the
    // window they were typing into: the dropdown, the web window's program or another
    // application's, which this process cannot tell from no window at all, and a window manager
    // that gives a new window the keyboard gives those keys to the question. One asked before
    // and not answered yet keeps the keyboard and stays in front until it is answered; only
    // then does this one show, and the keys that follow were meant for the one answered.
    const bool guarded = isWaiting() || opening == Opening::ByItself;
    const bool wasShowModal = box.testAttribute(Qt::WA_ShowModal);
    box.setResult(0);
    QEventLoop loop;
    asked().append(Asked{&box, &loop, guarded, false, false});
    QObject::connect(&box, &QDialog::finished, &loop, [&loop] { settle(&loop); });
    QObject::connect(&box, &QObject::destroyed, &loop, [&loop] { settle(&loop); });
    const QPointer<QMessageBox> alive(&box);
    showNext();
    // Answered as it showed, the loop would be told to end before it runs.
    const bool answered = std::any_of(asked().cbegin(), asked().cend(), [&loop](const Asked &question) {
        return question.loop == &loop && question.answered;
    });
    if (!answered)
        loop.exec(QEventLoop::DialogExec);
    asked().removeIf([&loop](const Asked &question) { return question.loop == &loop; });
    if (!alive)
        return QDialog::Rejected;
    box.setAttribute(Qt::WA_ShowModal, wasShowModal);
    return box.result();
}

bool Question::isWaiting()
{
    const QList<Asked> &questions = asked();
    return std::any_of(questions.cbegin(), questions.cend(),
                       [](const Asked &question) { return question.box && !question.answered; });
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
