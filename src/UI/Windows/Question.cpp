#include "UI/Windows/Question.h"

#include "UI/Menubar/Theme/WidgetPalette.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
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

} // namespace

int Question::ask(QMessageBox &box)
{
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    WidgetPalette::follow(box);
    widen(box);
    return box.exec();
}

void Question::showOpen()
{
    QWidget *open = QApplication::activeModalWidget();
    if (!open)
        return;
    open->showNormal();
    open->raise();
    open->activateWindow();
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
