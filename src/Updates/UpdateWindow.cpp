/*
 * Shows the updater's current state and passes the user's clicks back to it. Each state change
 * queues a render(), which builds an UpdateWindowModel from the state and refills the same
 * widgets, making the buttons anew. A click only calls the updater; the window changes when the
 * updater reports its next state. The updater is held weakly, so the window may outlive it.
 */
#include "Updates/UpdateWindow.h"

#include "UI/Menubar/Theme/WidgetPalette.h"
#include "Updates/AppUpdater.h"
#include "Updates/UpdateWindowModel.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

UpdateWindow::UpdateWindow(AppUpdater &updater, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_updater(&updater)
    , m_title(new QLabel(this))
    , m_body(new QLabel(this))
    , m_notes(new QTextBrowser(this))
    , m_progress(new QProgressBar(this))
    , m_buttons(new QDialogButtonBox(this))
{
    setWindowTitle(QStringLiteral("Software Update"));
    WidgetPalette::follow(*this);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_body->setWordWrap(true);
    // Release notes come from the network: shown as plain text, links not followed.
    m_notes->setOpenLinks(false);
    // An empty range makes the bar a busy indicator, with no percentage.
    m_progress->setRange(0, 0);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(m_body);
    layout->addWidget(m_notes, 1);
    layout->addWidget(m_progress);
    layout->addWidget(m_buttons);
    // Queued: an answer's own button is replaced by the state it leads to, and must not be
    // deleted while its click is still being delivered.
    connect(&updater, &AppUpdater::windowStateChanged, this, &UpdateWindow::render, Qt::QueuedConnection);
    // The signal tells only of later changes, so the state at construction is drawn here.
    render();
}

void UpdateWindow::render()
{
    if (!m_updater)
        return;
    const UpdateWindowModel model = UpdateWindowModel::from(m_updater->windowState());
    // Set while the widgets change, so that a close event arriving meanwhile is not taken for the
    // user's answer. Both ways out must reset it.
    m_rendering = true;
    if (!model.visible) {
        hide();
        m_rendering = false;
        return;
    }
    m_title->setText(model.title);
    m_body->setText(model.body);
    m_notes->setPlainText(model.notes);
    m_notes->setVisible(!model.notes.isEmpty());
    m_progress->setVisible(model.showsProgress);
    // Deletes the previous state's buttons, and their click connections go with them.
    m_buttons->clear();
    for (const UpdateWindowModel::ButtonRow &row : model.buttons) {
        QPushButton *button = m_buttons->addButton(row.text, QDialogButtonBox::ActionRole);
        button->setEnabled(row.enabled);
        button->setDefault(row.isDefault);
        // The button's meaning is copied into the lambda, as the model is gone by the time of a
        // click.
        connect(button, &QPushButton::clicked, this, [this, which = row.button] {
            if (!m_updater)
                return;
            switch (which) {
            case UpdateWindowModel::Button::Install:
                m_updater->installUpdate();
                break;
            case UpdateWindowModel::Button::RemindLater:
                m_updater->remindMeLater();
                break;
            case UpdateWindowModel::Button::Skip:
                m_updater->skipThisVersion();
                break;
            // Cancel and OK both do what closing the window does.
            case UpdateWindowModel::Button::Cancel:
            case UpdateWindowModel::Button::Done:
                m_updater->dismissWindow();
                break;
            }
        });
    }
    show();
    raise();
    activateWindow();
    m_rendering = false;
}

void UpdateWindow::closeEvent(QCloseEvent *event)
{
    if (!m_rendering && m_updater)
        m_updater->dismissWindow();
    event->accept();
}
