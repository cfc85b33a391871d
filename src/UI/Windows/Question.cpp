#include "UI/Windows/Question.h"

#include <QMessageBox>
#include <QWindow>

int Question::ask(QMessageBox &box)
{
    return box.exec();
}

void Question::raisePanel(QWindow &panel)
{
    panel.raise();
}
