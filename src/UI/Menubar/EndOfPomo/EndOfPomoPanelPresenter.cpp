/*
 * Keeps the current card window in a slot and chooses the screen area it appears in. Showing
 * builds a new window in place of the old one, while bringing to front reuses the existing window
 * and centres it again. Both screen lookups come from the environment, with defaults filled in at
 * construction.
 */
#include "UI/Menubar/EndOfPomo/EndOfPomoPanelPresenter.h"

#include "UI/Menubar/EndOfPomo/EndOfPomoPanel.h"
#include "UI/Windows/Question.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QScreen>

EndOfPomoPanelPresenter::EndOfPomoPanelPresenter()
    : EndOfPomoPanelPresenter(Environment{})
{
}

// m_slot is built from m_environment.engine, so m_environment has to stay declared before it.
EndOfPomoPanelPresenter::EndOfPomoPanelPresenter(Environment environment)
    : m_environment(std::move(environment))
    , m_slot(m_environment.engine)
{
    if (!m_environment.areaUnderPointer)
        m_environment.areaUnderPointer = [] { return EndOfPomoPanel::screenAreaUnderPointer(); };
    if (!m_environment.areaAt) {
        m_environment.areaAt = [](QPoint point) -> std::optional<QRect> {
            if (QScreen *screen = QGuiApplication::screenAt(point))
                return screen->availableGeometry();
            return std::nullopt;
        };
    }
}

EndOfPomoPanelPresenter::~EndOfPomoPanelPresenter() = default;

EndOfPomoPanel *EndOfPomoPanelPresenter::panel() const
{
    return m_slot.current();
}

bool EndOfPomoPanelPresenter::isShowing() const
{
    return panel() && panel()->isVisible();
}

void EndOfPomoPanelPresenter::show(const EndOfPomoView &view)
{
    // This hides the old window before the new one is built; replace() then finds nothing left to
    // retire.
    m_slot.retire();
    EndOfPomoPanel *card = m_slot.replace(new EndOfPomoPanel(m_slot.engine(), view));
    if (const std::optional<QRect> area = m_environment.areaUnderPointer())
        card->showCentredIn(*area);
}

void EndOfPomoPanelPresenter::close()
{
    m_slot.retire();
}

void EndOfPomoPanelPresenter::bringToFront()
{
    EndOfPomoPanel *card = panel();
    if (!card)
        return;
    // The card stays on the screen that holds its centre. If no screen does, it moves to the
    // pointer's screen, and with no area at all it is shown where it was.
    if (const std::optional<QRect> area = m_environment.areaAt(card->geometry().center())) {
        card->showCentredIn(*area);
        return;
    }
    if (const std::optional<QRect> area = m_environment.areaUnderPointer()) {
        card->showCentredIn(*area);
        return;
    }
    card->show();
    Question::raisePanel(*card);
}
