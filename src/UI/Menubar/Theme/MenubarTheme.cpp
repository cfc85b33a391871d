#include "UI/Menubar/Theme/MenubarTheme.h"

#include "UI/Theme/AppTheme.h"
#include "UI/Theme/DesignTokens.h"
#include "UI/Theme/FontRegistration.h"

#include <QFontMetricsF>
#include <QStringList>

#include <algorithm>
#include <cmath>

using namespace DesignTokens::Color;

namespace {

QColor rgb(QRgb value)
{
    return QColor::fromRgb(value);
}

QColor pick(const QColor &dark, const QColor &light)
{
    return AppTheme::current().isDark ? dark : light;
}

const QColor &brandTeal700()
{
    static const QColor color = rgb(0x0F766E);
    return color;
}

QFont makeFont(const QString &family, double size, int cssWeight)
{
    QFont font(family);
    // The sizes are the design's points, drawn as logical pixels: the panels are laid out in
    // logical pixels, and a point is a third larger than a pixel on a 96 dpi desktop.
    font.setPixelSize(qMax(1, qRound(size)));
    font.setWeight(MenubarTheme::fontWeight(cssWeight));
    // A font made from a family name does not inherit the application font's strategy
    // (TextRendering): grey antialiasing is asked for here too.
    font.setStyleStrategy(QFont::NoSubpixelAntialias);
    return font;
}

// A packaged family is registered when one of its faces is first asked for: nothing is drawn
// in them before the dropdown first opens or the tray item shows a time, reading the files was
// a tenth of the start-up, and the tray item's digits need the mono family alone.
void registerPackagedFamily(const char *folderName)
{
    FontRegistration::registerFamily(QString::fromLatin1(folderName));
}

} // namespace

namespace MenubarTheme {

QColor background()
{
    return pick(rgb(0x221F1A), Background::raised());
}
QColor baseBackground()
{
    return Background::base();
}
QColor cardBackground()
{
    return pick(rgb(0x2C2924), rgb(0xF7F5F2));
}
QColor inputBackground()
{
    return pick(rgb(0x2C2924), Background::raised());
}
QColor divider()
{
    return pick(rgb(0x2C2924), Background::sunken());
}
QColor border()
{
    return Border::standard();
}
QColor controlBoundary()
{
    return pick(rgb(0x7A756F), rgb(0x8F8A84));
}
QColor ringTrack()
{
    return pick(rgb(0x1D3633), rgb(0xC8EDE9));
}
QColor textPrimary()
{
    return pick(rgb(0xEDE9E2), rgb(0x1A1714));
}
QColor textSecondary()
{
    return pick(rgb(0x908C86), rgb(0x9E9A94));
}
QColor textSecondaryStrong()
{
    return pick(rgb(0x9C9690), rgb(0x6B6661));
}
QColor textFaint()
{
    return pick(rgb(0x6A6560), rgb(0xB0ABA4));
}
QColor tokenPrimaryText()
{
    return Text::primary();
}
QColor tokenSecondaryText()
{
    return Text::secondary();
}
QColor tokenTertiaryText()
{
    return Text::tertiary();
}
QColor accent()
{
    return Brand::primary();
}
QColor accentFill()
{
    return brandTeal700();
}
QColor accentText()
{
    return pick(rgb(0x34B2A4), brandTeal700());
}
QColor accentOutline()
{
    return pick(rgb(0x2B5A53), rgb(0x8FD0C7));
}
QColor actionText()
{
    return Background::raised();
}
QColor destructiveText()
{
    return pick(rgb(0xF87171), rgb(0xB91C1C));
}
QColor warningText()
{
    return pick(Semantic::warning(), Semantic::warningText());
}

QColor settingsBackground()
{
    return rgb(0xF5F4F1);
}
QColor settingsPrimaryText()
{
    return rgb(0x1A1916);
}
QColor settingsSecondaryText()
{
    return rgb(0x6B6660);
}
QColor settingsMutedText()
{
    return rgb(0xA09C97);
}
QColor settingsAccentText()
{
    return brandTeal700();
}
QColor settingsDestructiveText()
{
    return rgb(0xB91C1C);
}
QColor settingsCardBorder()
{
    return QColor(0, 0, 0, 15);
}
QColor settingsControlBorder()
{
    return QColor(0, 0, 0, 41);
}
QColor settingsSwitchOff()
{
    return rgb(0xCFCCC7);
}
QColor settingsPositive()
{
    return rgb(0x34C759);
}

QColor trayBreak(bool drawnOnDarkSurface)
{
    return drawnOnDarkSurface ? Semantic::warning() : Semantic::warningText();
}

QString familyName(const QString &cssFontList)
{
    const QStringList pieces = cssFontList.split(QLatin1Char(','), Qt::SkipEmptyParts);
    QString family = (pieces.isEmpty() ? cssFontList : pieces.first()).trimmed();
    const auto isQuote = [](QChar c) { return c == QLatin1Char('\'') || c == QLatin1Char('"'); };
    qsizetype begin = 0;
    qsizetype end = family.size();
    while (begin < end && isQuote(family.at(begin)))
        ++begin;
    while (end > begin && isQuote(family.at(end - 1)))
        --end;
    family = family.mid(begin, end - begin);
    // The display face is looked up under its variable-font family name.
    if (family == QLatin1String("Source Serif 4"))
        return QStringLiteral("Source Serif 4 Variable");
    return family;
}

QString uiFamilyName()
{
    static const QString name = [] {
        registerPackagedFamily("InstrumentSans");
        return familyName(QStringLiteral("'Instrument Sans', sans-serif"));
    }();
    return name;
}

QString displayFamilyName()
{
    static const QString name = [] {
        registerPackagedFamily("SourceSerif4");
        const QString family = familyName(QStringLiteral("'Source Serif 4', serif"));
        // The packaged display face is a set of static instances registered as "Source
        // Serif 4"; point the variable-font name at them.
        QFont::insertSubstitution(family, QStringLiteral("Source Serif 4"));
        return family;
    }();
    return name;
}

QString monoFamilyName()
{
    static const QString name = [] {
        registerPackagedFamily("JetBrainsMono");
        return familyName(QStringLiteral("'JetBrains Mono', monospace"));
    }();
    return name;
}

QFont::Weight fontWeight(int cssWeight)
{
    switch (cssWeight) {
    case 300:
        return QFont::Light;
    case 500:
        return QFont::Medium;
    case 600:
        return QFont::DemiBold;
    case 700:
        return QFont::Bold;
    default:
        return QFont::Normal;
    }
}

QFont uiFont(double size, int cssWeight)
{
    return makeFont(uiFamilyName(), size, cssWeight);
}

QFont monoFont(double size, int cssWeight)
{
    QFont font = makeFont(monoFamilyName(), size, cssWeight);
    font.setStyleHint(QFont::Monospace);
    return font;
}

QFont displayFont(double size, int cssWeight, bool italic)
{
    QFont font = makeFont(displayFamilyName(), size, cssWeight);
    font.setItalic(italic);
    return font;
}

void prepareFonts(const QList<QFont> &fonts)
{
    // Matching is what costs time here. Shaping a sample and rasterizing its glyphs kept
    // every font's tables and bitmaps for glyphs the panel may never draw (about 1 MiB
    // for the dropdown); the views shape their own texts when they are made.
    for (const QFont &font : fonts)
        QFontMetricsF(font).height();
}

QList<TextRun> digitRuns(const QString &text)
{
    QList<TextRun> runs;
    for (const QChar c : text) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (digit || runs.isEmpty() || runs.last().digit)
            runs.append(TextRun{QString(c), digit});
        else
            runs.last().text.append(c);
    }
    return runs;
}

double digitCellWidth(const QFont &font)
{
    const QFontMetricsF metrics(font);
    double widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(digit)));
    return std::ceil(widest);
}

} // namespace MenubarTheme
