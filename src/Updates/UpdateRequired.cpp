#include "Updates/UpdateRequired.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Neither of the alert's answers leaves things as they were, so no key dismisses it: Escape
// would otherwise press Quit, its reject button, and end the application on a key typed to
// leave an edit in the dropdown the alert opened over. Closing its window still answers Quit.
class EscapeAnswersNothing : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        return static_cast<QKeyEvent *>(event)->matches(QKeySequence::Cancel);
    }
};

} // namespace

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
    alert->installEventFilter(new EscapeAnswersNothing(alert.get()));
    return alert;
}
