#pragma once

#include <QPointer>
#include <QWidget>

class AppUpdater;
class QDialogButtonBox;
class QLabel;
class QProgressBar;
class QTextBrowser;

// The update window: follows the updater's window state and hands the user's answers
// back to it. Closing it counts as no answer.
class UpdateWindow : public QWidget {
    Q_OBJECT
public:
    explicit UpdateWindow(AppUpdater &updater, QWidget *parent = nullptr);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void render();

    QPointer<AppUpdater> m_updater;
    QLabel *m_title;
    QLabel *m_body;
    QTextBrowser *m_notes;
    QProgressBar *m_progress;
    QDialogButtonBox *m_buttons;
    bool m_rendering = false;
};
