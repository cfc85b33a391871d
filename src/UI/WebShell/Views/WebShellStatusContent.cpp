/*
 * Works out what the overlay shows from the model on each read and keeps no copy of the phase.
 * Phase and slow-flag changes are relayed as one signal, theme changes as another. The other
 * getters for loading and failure build on showsLoading and showsFailure, which carry the null
 * check, so once the model is gone they report nothing to show. Button presses leave through the
 * two callbacks.
 */
#include "UI/WebShell/Views/WebShellStatusContent.h"

#include "UI/WebShell/Views/WebShellModel.h"

WebShellStatusContent::WebShellStatusContent(WebShellModel *model, std::function<void()> onRetry,
                                             std::function<void()> onSignOut, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_onRetry(std::move(onRetry))
    , m_onSignOut(std::move(onSignOut))
{
    if (model) {
        // Both feed the same signal because showsSlow depends on the phase and the flag together.
        connect(model, &WebShellModel::phaseChanged, this, &WebShellStatusContent::changed);
        connect(model, &WebShellModel::isSlowChanged, this, &WebShellStatusContent::changed);
        connect(model, &WebShellModel::themeVersionChanged, this, &WebShellStatusContent::themeVersionChanged);
    }
}

bool WebShellStatusContent::showsLoading() const
{
    return m_model && m_model->phase().kind == WebShellPhase::Kind::Loading;
}

bool WebShellStatusContent::showsSlow() const
{
    // showsLoading must stay on the left: it is false for a null model, which stops the
    // dereference on the right.
    return showsLoading() && m_model->isSlow();
}

bool WebShellStatusContent::showsFailure() const
{
    return m_model && m_model->phase().kind == WebShellPhase::Kind::Failed;
}

bool WebShellStatusContent::showsSignOut() const
{
    // Looped is the one failure that offers signing out, as its body text advises.
    return showsFailure() && m_model->phase().failure == WebShellFailure::Looped;
}

QString WebShellStatusContent::failureTitle() const
{
    if (!showsFailure())
        return {};
    // With no default case, a compiler that warns about unhandled enumerators can point out a
    // newly added failure; the final return covers a value outside the list.
    switch (m_model->phase().failure) {
    case WebShellFailure::Looped:
        return QStringLiteral("Wendelbrook couldn’t sign you in");
    case WebShellFailure::RateLimited:
        return QStringLiteral("Wendelbrook needs a moment");
    case WebShellFailure::Unavailable:
        return QStringLiteral("Can’t reach Wendelbrook");
    }
    return {};
}

QString WebShellStatusContent::failureBody() const
{
    if (!showsFailure())
        return {};
    switch (m_model->phase().failure) {
    case WebShellFailure::Looped:
        return QStringLiteral("Wendelbrook signed you in, but the page asked you to sign in again. If this keeps "
                              "happening, sign out and sign back in.");
    case WebShellFailure::RateLimited:
        return QStringLiteral("Wait a minute, then try again.");
    case WebShellFailure::Unavailable:
        return QStringLiteral("Check your internet connection. If it’s working, Wendelbrook may be down for a "
                              "moment; try again shortly.");
    }
    return {};
}

int WebShellStatusContent::themeVersion() const
{
    return m_model ? m_model->themeVersion() : 0;
}

void WebShellStatusContent::retry()
{
    if (m_onRetry)
        m_onRetry();
}

void WebShellStatusContent::signOut()
{
    // Calling an empty std::function throws, so without a callback the press does nothing.
    if (m_onSignOut)
        m_onSignOut();
}
