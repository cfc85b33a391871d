#include "Updates/UpdateRequired.h"

#include <QMessageBox>
#include <QPushButton>

std::unique_ptr<QMessageBox> UpdateRequired::makeAlert()
{
    auto alert = std::make_unique<QMessageBox>();
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(QStringLiteral("Wendelbrook"));
    alert->setText(message());
    alert->setInformativeText(informativeText());
    QPushButton *install = alert->addButton(installButton(), QMessageBox::AcceptRole);
    alert->addButton(quitButton(), QMessageBox::RejectRole);
    alert->setDefaultButton(install);
    return alert;
}
