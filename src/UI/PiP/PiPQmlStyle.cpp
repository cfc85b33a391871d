#include "UI/PiP/PiPQmlStyle.h"

#include "UI/Theme/AppTheme.h"
#include "UI/Theme/DesignTokens.h"
#include "UI/Theme/ThemeNotifier.h"
#include "UI/Theme/VideoTheme.h"

namespace {

std::function<bool()> &reduceTransparencySource()
{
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
    connect(&broadcast(), &StyleBroadcast::changed, this, &PiPQmlStyle::changed);
}

void PiPQmlStyle::setReduceTransparencySource(std::function<bool()> source)
{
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
    return source && source();
}

QColor PiPQmlStyle::pipFill() const { return VideoTheme::pipFill(reduceTransparency()); }

QColor PiPQmlStyle::panelBorder() const
{
    return withAlpha(AppTheme::current().isDark ? QColor(Qt::white) : QColor(Qt::black), 0.14f);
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
    return AppTheme::current().isDark ? withAlpha(QColor(Qt::white), 0.08f) : withAlpha(QColor(Qt::black), 0.06f);
}

QColor PiPQmlStyle::primaryButtonFill() const { return QColor::fromRgb(15, 118, 110); }
QColor PiPQmlStyle::videoBackground() const { return DesignTokens::Color::Background::dark(); }
QColor PiPQmlStyle::cameraOffFill() const { return QColor::fromRgb(31, 29, 27); }
QColor PiPQmlStyle::insetBorder() const { return withAlpha(QColor(Qt::white), 0.55f); }

#include "PiPQmlStyle.moc"
