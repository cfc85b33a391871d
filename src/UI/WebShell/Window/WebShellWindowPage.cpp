/*
 * Passes each navigation request to the callback given at construction, refusing it when that
 * callback is empty, and supplies no page for new windows.
 */
#include "UI/WebShell/Window/WebShellWindowPage.h"

WebShellWindowPage::WebShellWindowPage(QWebEngineProfile *profile, Decide decide, QObject *parent)
    : QWebEnginePage(profile, parent)
    , m_decide(std::move(decide))
{
}

bool WebShellWindowPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame)
{
    return m_decide ? m_decide(url, isMainFrame) : false;
}

QWebEnginePage *WebShellWindowPage::createWindow(WebWindowType)
{
    return nullptr;
}
