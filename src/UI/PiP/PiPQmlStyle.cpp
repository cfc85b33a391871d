/*
 * Computes the panel's colours on each call from the current theme, the reduce-transparency wish
 * and the compositor's state, and caches none of them. A change in any of the three reaches a
 * style object as its one `changed` signal, on which QML reads the getters again. The wish is
 * shared by all style objects through file-local statics, so setting it once refreshes them all.
 */
#include "UI/PiP/PiPQmlStyle.h"

#include "Platform/Desktop/DesktopCompositor.h"
#include "UI/Theme/AppTheme.h"
#include "UI/Theme/DesignTokens.h"
#include "UI/Theme/ThemeNotifier.h"
#include "UI/Theme/VideoTheme.h"

#include <cmath>

namespace {

std::function<bool()> &reduceTransparencySource()
{
    // Built on first use, so the source can be set before any style object exists; until then it
    // is empty.
    static std::function<bool()> source;
    return source;
}

// Style objects re-read when the reduce-transparency wish changes.
class StyleBroadcast : public QObject {
    Q_OBJECT
signals:
    void changed();
};

StyleBroadcast &broadcast()
{
    static StyleBroadcast instance;
    return instance;
}

QColor withAlpha(QColor color, float alpha)
{
    color.setAlphaF(alpha);
    return color;
}

} // namespace

PiPQmlStyle::PiPQmlStyle(QObject *parent)
    : QObject(parent)
{
    connect(&ThemeNotifier::shared(), &ThemeNotifier::themeDidChange, this, &PiPQmlStyle::changed);
    // Signal to signal: Qt drops the link when this style object dies.
    connect(&broadcast(), &StyleBroadcast::changed, this, &PiPQmlStyle::changed);
    connect(&DesktopCompositor::shared(), &DesktopCompositor::activeChanged, this, &PiPQmlStyle::changed);
}

void PiPQmlStyle::setReduceTransparencySource(std::function<bool()> source)
{
    // Stored before the broadcast, because directly connected readers ask for it while the signal
    // is still being emitted.
    reduceTransparencySource() = std::move(source);
    notifyAll();
}

void PiPQmlStyle::notifyAll()
{
    emit broadcast().changed();
}

bool PiPQmlStyle::reduceTransparency() const
{
    const auto &source = reduceTransparencySource();
    // Calling an empty std::function throws, hence the test first.
    return source && source();
}

bool PiPQmlStyle::composited() const
{
    return DesktopCompositor::shared().isActive();
}

// The panel's own fill is what the desktop shows through: opaque where nothing composites.
QColor PiPQmlStyle::pipFill() const
{
    return VideoTheme::pipFill(reduceTransparency() || !composited());
}

QColor PiPQmlStyle::panelBorder() const
{
    const QColor line = withAlpha(AppTheme::current().isDark ? QColor(Qt::white) : QColor(Qt::black), 0.14f);
    if (composited())
        return line;
    // The outline lies on the window's edge, over nothing of the panel's own: where
    // nothing composites it is the opaque colour it would have over the panel's fill.
    const QColor fill = pipFill();
    // Blends one channel. A white line over a fill channel of 34 gives 0.14 * 255 + 0.86 * 34 =
    // 64.94, so 65.
    const auto mix = [&line](int over, int under) {
        return int(std::lround(line.alphaF() * over + (1 - line.alphaF()) * under));
    };
    // The three-argument QColor is fully opaque.
    return QColor(mix(line.red(), fill.red()), mix(line.green(), fill.green()), mix(line.blue(), fill.blue()));
}

QColor PiPQmlStyle::overlayFill() const
{
    return reduceTransparency() ? QColor::fromRgb(58, 54, 50) : withAlpha(QColor::fromRgb(20, 18, 16), 0.6f);
}

QColor PiPQmlStyle::cardFill() const
{
    const QColor base = AppTheme::current().isDark ? QColor::fromRgb(34, 31, 26) : QColor::fromRgb(250, 249, 247);
    return reduceTransparency() ? base : withAlpha(base, 0.92f);
}

QColor PiPQmlStyle::cardText() const
{
    return AppTheme::current().isDark ? QColor::fromRgb(237, 233, 226) : QColor::fromRgb(26, 23, 20);
}

QColor PiPQmlStyle::plainButtonFill() const
{
    // A tint, not a colour of its own: it lightens a dark card and darkens a light one.
    return AppTheme::current().isDark ? withAlpha(QColor(Qt::white), 0.08f) : withAlpha(QColor(Qt::black), 0.06f);
}

QColor PiPQmlStyle::primaryButtonFill() const
{
    return QColor::fromRgb(15, 118, 110);
}
QColor PiPQmlStyle::videoBackground() const
{
    return DesignTokens::Color::Background::dark();
}
QColor PiPQmlStyle::cameraOffFill() const
{
    return QColor::fromRgb(31, 29, 27);
}
QColor PiPQmlStyle::insetBorder() const
{
    return withAlpha(QColor(Qt::white), 0.55f);
}

#include "PiPQmlStyle.moc"
