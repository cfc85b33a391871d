/*
 * Builds a new card window for each check, decides where it opens and remembers where the user
 * drags it. The saved frame is read from the user defaults on every show and written back on every
 * reported move, so it carries over from one card to the next. The slot holds the current window,
 * and closing or showing again retires it.
 */
#include "UI/PodReady/PodReadyPanelPresenter.h"

#include "Settings/UserDefaults.h"
#include "UI/PodReady/PodReadyCardContent.h"
#include "UI/PodReady/PodReadyPanel.h"

#include <QVariantMap>

#include <cmath>

PodReadyPanelPresenter::PodReadyPanelPresenter()
    : PodReadyPanelPresenter(Environment{})
{
}

// The slot reads the engine from m_environment, not from the moved-from parameter, so
// m_environment must stay declared before m_slot.
PodReadyPanelPresenter::PodReadyPanelPresenter(Environment environment)
    : m_environment(std::move(environment))
    , m_slot(m_environment.engine)
{
    // Filled in once here, so that show can call it without a test.
    if (!m_environment.screens)
        m_environment.screens = [] { return PodReadyPlacement::currentScreens(); };
}

PodReadyPanelPresenter::~PodReadyPanelPresenter() = default;

UserDefaults &PodReadyPanelPresenter::defaults() const
{
    return m_environment.userDefaults ? *m_environment.userDefaults : UserDefaults::standard();
}

PodReadyPanel *PodReadyPanelPresenter::panel() const
{
    return m_slot.current();
}

PodReadyCardContent *PodReadyPanelPresenter::content() const
{
    return panel() ? panel()->content() : nullptr;
}

std::optional<QRect> PodReadyPanelPresenter::savedFrame() const
{
    const QVariantMap stored = defaults().mapValue(QString::fromLatin1(kFrameKey));
    const auto number = [&stored](const char *key) -> std::optional<int> {
        const QVariant value = stored.value(QString::fromLatin1(key));
        bool ok = false;
        const double read = value.toDouble(&ok);
        // Stored values may be missing or damaged. NaN would pass both comparisons, hence the
        // finite test, and the range keeps the conversion to int defined; a fraction is cut off,
        // so 12.9 reads as 12.
        if (!ok || !std::isfinite(read) || read < -1e6 || read > 1e6)
            return std::nullopt;
        return int(read);
    };
    const std::optional<int> x = number("x"), y = number("y"), width = number("width"), height = number("height");
    // One bad number or an empty size discards the whole frame, and the card opens at its default
    // place.
    if (!x || !y || !width || !height || *width <= 0 || *height <= 0)
        return std::nullopt;
    return QRect(*x, *y, *width, *height);
}

void PodReadyPanelPresenter::saveFrame(const QRect &frame)
{
    defaults().set(QString::fromLatin1(kFrameKey),
                   QVariantMap{{QStringLiteral("x"), frame.x()},
                               {QStringLiteral("y"), frame.y()},
                               {QStringLiteral("width"), frame.width()},
                               {QStringLiteral("height"), frame.height()}});
}

bool PodReadyPanelPresenter::show(PodReadyCheck &check)
{
    m_slot.retire();
    PodReadyPanel *card =
        m_slot.replace(new PodReadyPanel(m_slot.engine(), check, m_environment.now, m_environment.repeating));
    // The card is the connection's context, so the connection ends with the card.
    QObject::connect(card, &PodReadyPanel::moved, card, [this](QRect frame) { saveFrame(frame); });
    // Only the saved top-left corner can be reused; the size comes from the new card's content.
    const std::optional<QPoint> origin =
        PodReadyPlacement::origin(card->fittingSize(), savedFrame(), m_environment.screens());
    // Without a screen the window is kept, hidden, until the check takes it down.
    if (!origin)
        return false;
    card->showAt(*origin);
    return true;
}

void PodReadyPanelPresenter::close()
{
    m_slot.retire();
}
