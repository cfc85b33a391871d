#pragma once

#include <QWebEnginePage>

#include <functional>

// The web-app window's page: asks its owner before any frame navigates.
class WebShellWindowPage : public QWebEnginePage {
    Q_OBJECT
public:
    // Whether the web view may go to this URL in this frame.
    using Decide = std::function<bool(const QUrl &url, bool isMainFrame)>;

    WebShellWindowPage(QWebEngineProfile *profile, Decide decide, QObject *parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    // Never a second page: new-window requests arrive as newWindowRequested and go to the
    // desktop's browser or nowhere.
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    Decide m_decide;
};
