/*
 * Relays a view model's signals as `changed` and `ticked`. Followed signals pass through the
 * virtual viewModelDidPublish; ticking ones pass through tick, which emits at once on screen and
 * otherwise leaves a single flag for setOnScreen to act on.
 */
#include "UI/Menubar/Components/Session/SessionAreaContent.h"

#include "UI/Menubar/ViewModel/MenubarViewModel.h"

#include <utility>

SessionAreaContent::SessionAreaContent(QList<Signal> followed, QObject *parent)
    : SessionAreaContent(std::move(followed), {}, parent)
{
}

SessionAreaContent::SessionAreaContent(QList<Signal> followed, QList<Signal> ticking, QObject *parent)
    : QObject(parent)
    , m_followed(std::move(followed))
    , m_ticking(std::move(ticking))
{
}

void SessionAreaContent::setViewModel(MenubarViewModel *viewModel)
{
    if (m_viewModel == viewModel)
        return;
    // The previous view model's connections go first, or its signals would keep refreshing this
    // content after the swap.
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_viewModel = viewModel;
    if (viewModel) {
        for (Signal signal : std::as_const(m_followed))
            m_connections.append(connect(viewModel, signal, this, [this] { viewModelDidPublish(); }));
        for (Signal signal : std::as_const(m_ticking))
            m_connections.append(connect(viewModel, signal, this, &SessionAreaContent::tick));
    }
    emit viewModelChanged();
    viewModelDidPublish();
}

void SessionAreaContent::setOnScreen(bool onScreen)
{
    if (std::exchange(m_onScreen, onScreen) == onScreen)
        return;
    emit onScreenChanged();
    // However many ticks were held back, one `ticked` is enough, since readers fetch the current
    // figures.
    if (onScreen && std::exchange(m_tickHeld, false))
        emit ticked();
}

void SessionAreaContent::tick()
{
    // A hidden countdown laid its text out again every second for nobody.
    if (!m_onScreen) {
        m_tickHeld = true;
        return;
    }
    emit ticked();
}

void SessionAreaContent::viewModelDidPublish()
{
    // `ticked` goes out below even off screen, so no held tick is left to deliver.
    m_tickHeld = false;
    emit changed();
    emit ticked();
}
