#include "UI/Windows/Question.h"

#include "UI/Accessibility/QuickAccessibility.h"
#include "UI/Menubar/Theme/WidgetPalette.h"

#include <QAbstractButton>
#include <QApplication>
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
        deleteLater();
    }

    bool m_picked = false;
};

// The questions waiting in ask(), the one asked last at the end. Each waits in an event loop
// of its own, inside the loop of the one asked before it.
QList<QPointer<QMessageBox>> &waiting()
{
    static QList<QPointer<QMessageBox>> questions;
    return questions;
}

QMessageBox *askedLast()
{
    const QList<QPointer<QMessageBox>> &questions = waiting();
    for (auto question = questions.crbegin(); question != questions.crend(); ++question) {
        if (*question)
            return *question;
    }
    return nullptr;
}

} // namespace

int Question::ask(QMessageBox &box)
{
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    WidgetPalette::follow(box);
    widen(box);
    // Qt keeps the pointer and the keyboard from a window under a waiting question, but not
    // a screen reader's actions: they would start and end sessions under it.
    QuickAccessibility::setActionGuard(&Question::bringForward);
    waiting().append(&box);
    const int answer = box.exec();
    waiting().removeIf([&box](const QPointer<QMessageBox> &question) { return !question || question == &box; });
    return answer;
}

bool Question::isWaiting()
{
    return askedLast() != nullptr;
}

void Question::showOpen()
{
    QMessageBox *open = askedLast();
    if (!open)
        return;
    open->showNormal();
    open->raise();
    open->activateWindow();
}

bool Question::bringForward()
{
    QMessageBox *open = askedLast();
    if (!open)
        return false;
    // A key typed for the window the user was heading to would otherwise press the focused
    // button or the default one.
    if (!open->findChild<QObject *>(QString::fromLatin1(StrayKeyGuard::kName), Qt::FindDirectChildrenOnly))
        new StrayKeyGuard(*open);
    open->setFocus(Qt::OtherFocusReason);
    showOpen();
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
