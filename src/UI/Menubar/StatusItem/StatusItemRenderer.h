#pragma once

#include "UI/Menubar/StatusItem/StatusItemPresentation.h"

#include <QColor>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRectF>
#include <QStringList>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// Paints a presentation into the tray item's one square icon. A tray item has no text
// beside its icon, and hosts mostly show it at 22 px, so everything (the countdown, the
// ring, the marks) is laid out on a 22-unit grid, one unit a pixel at the size that matters,
// and scaled for the larger copies. Main thread only (fonts).
class StatusItemRenderer {
public:
    // Every icon carries these pixmaps: hosts ask for 22 px, HiDPI panels for twice that,
    // and Qt offers the item's host nothing above 64 px.
    static constexpr std::array<int, 3> kSizes{22, 44, 64};
    static constexpr double kGrid = 22;
    static constexpr int kRingSteps = 120;
    static constexpr double kMinimumArcDegrees = 10;

    // Where each countdown row goes, in grid units. Minutes over seconds: "25:00" as "25"
    // above "00", so the digits stay 9 units high instead of the 4 that a 5-character line
    // in a 22-unit width leaves them.
    struct CountdownLayout {
        QStringList rows;
        QList<QRectF> boxes;
        friend bool operator==(const CountdownLayout &, const CountdownLayout &) = default;
    };

    // Where the marks go, in grid units.
    struct Marks {
        static QRectF badge() { return {16, 0, 6, 6}; }               // update: top-right corner
        static QRectF countdownShared() { return {16.5, 8.5, 5, 5}; } // beside the digits
        static QRectF ringShared() { return {9, 9, 4, 4}; }           // in the ring's middle
        static QRectF friendClearance() { return {14, 14, 8, 8}; }    // bottom-right corner
        static QRectF friendDot() { return friendClearance().adjusted(1.5, 1.5, -1.5, -1.5); }
    };

    // The logo's two pixmaps as the resource folder holds them.
    struct Logo {
        QImage normal;  // menubar-icon.png
        QImage doubled; // menubar-icon@2x.png
    };

    // The panel the icon sits on. Tray hosts say nothing of their panel's colour, and a
    // dark panel under a light theme is common, so the theme's darkness is then only a
    // guess: the icon keeps the guessed colours and every shape drawn in them gets a halo of
    // the other panel's colour, so it reads on either.
    struct Panel {
        bool dark = false;
        bool guessed = false;
        friend bool operator==(const Panel &, const Panel &) = default;
    };

    // `resources` is the folder the logo is read from; nothing (or a folder without the
    // logo) gives the drawn timer glyph and one warning.
    explicit StatusItemRenderer(std::optional<QDir> resources);
    StatusItemRenderer();

    // The icon with every size of kSizes, for that panel.
    QIcon icon(const StatusItemPresentation &presentation, Panel panel);
    // One size of it.
    QImage image(const StatusItemPresentation &presentation, Panel panel, int size);
    // The ring of a progress, drawn at most once per step, panel and mode.
    QIcon ringIcon(double progress, bool onBreak, Panel panel);
    // The same for a panel known to be dark or light.
    QIcon icon(const StatusItemPresentation &presentation, bool dark) { return icon(presentation, Panel{dark}); }
    QImage image(const StatusItemPresentation &presentation, bool dark, int size)
    {
        return image(presentation, Panel{dark}, size);
    }
    QIcon ringIcon(double progress, bool onBreak, bool dark) { return ringIcon(progress, onBreak, Panel{dark}); }

    // Both logo files when both load and have height; otherwise nothing, after the warning.
    static std::optional<Logo> loadLogo(const std::optional<QDir> &resources);
    bool hasLogo() const { return m_logo.has_value(); }

    // progress × 120 rounded half away from zero, progress first lowered to 1; a negative
    // or undefined progress is step 0.
    static int ringStep(double progress);
    // The arc drawn for a fraction of a full turn: never less than 10 degrees, so a ring at
    // 0 still shows where it starts.
    static double ringSweepDegrees(double fraction);
    // `withMarkColumn` keeps the right 6 units free for the shared and update marks.
    static CountdownLayout countdownLayout(const QString &text, bool withMarkColumn);

    // The colour of the countdown digits and the label-coloured marks.
    static QColor labelColor(bool dark);
    static QColor trackColor(bool dark);
    // Around the label-coloured shapes on a guessed panel: the other panel's colour.
    static QColor haloColor(bool dark);
    // How far the halo reaches beyond a shape, in grid units.
    static constexpr double kHaloWidth = 1;
    // A guessed panel's ring track: a grey that shows on both.
    static QColor guessedTrackColor();
    static QColor ringFill();
    static QColor badgeFill();

    // Paints `paint` into `image` band by band, each band a clip of at most 95 pixels. Qt 6.4's
    // raster engine hands every fill of 96 spans (runs of pixels on one row) or more to its
    // thread pool and waits for it: three antialiased icons a second woke several threads for
    // microseconds of work each time. A band holds fewer pixels than that, so no fill can
    // reach the pool; `paint` runs once per band and must draw the same each time.
    static void paintInBands(QImage &image, const std::function<void(QPainter &)> &paint);

private:
    // How many pixels of one glyph each pixel covers, at one size: its fill, or its halo.
    struct GlyphMask {
        QPoint offset; // of the mask's top left from the glyph's origin, in pixels
        int width = 0;
        int height = 0;
        std::vector<uchar> coverage; // width × height, row by row
    };
    struct GlyphKey {
        char16_t character;
        int size;
        double scale; // grid units per font unit
        bool halo;    // the halo's stroke rather than the fill
        double shift; // of the glyph's origin past a whole pixel, in pixels
        friend auto operator<=>(const GlyphKey &, const GlyphKey &) = default;
    };
    // Everything of a presentation but its countdown, at one size: the same from one second
    // to the next.
    struct Layer {
        std::optional<StatusItemPresentation> drawn; // the presentation without countdown text
        Panel panel;
        QImage image;
        bool blank = true;
    };
    // The countdown of a presentation: what paint() leaves out.
    struct Countdown {
        QString text;
        QColor color;
        bool withMarkColumn = false;
    };
    struct LastIcon {
        StatusItemPresentation presentation; // as drawn
        Panel panel;
        QIcon icon;
    };

    // The countdown's face and what every second measures of it, read once: a face made and
    // shaped anew each second cost more than composing the digits.
    struct CountdownFace {
        QFont font;
        QFontMetricsF metrics;
        QRectF digit;        // the ink of "0"
        double digitAdvance; // of "0"
        std::map<QString, double> rowAdvances;
        std::map<char16_t, double> characterAdvances;
        double advance(const QString &row);
        double advance(QChar character);
    };

    static std::optional<Countdown> countdownOf(const StatusItemPresentation &p, Panel panel);
    CountdownFace &countdownFace();
    // The countdown's digits alone, composed from the glyph masks.
    QImage countdownImage(const QString &text, const QColor &color, Panel panel, bool withMarkColumn, int size);
    const GlyphMask &glyphMask(const GlyphKey &key);
    const Layer &layer(const StatusItemPresentation &presentation, Panel panel, int size);

    struct RingEntry {
        int step = -1;
        Panel panel;
        QIcon icon;
        std::array<QImage, kSizes.size()> images;
    };

    static QImage drawRing(int size, double fraction, bool onBreak, Panel panel);
    static void paintRingShape(QPainter &painter, int size, double fraction, bool onBreak, Panel panel);
    const RingEntry &ringEntry(double progress, bool onBreak, Panel panel);

    void paint(QPainter &painter, const StatusItemPresentation &p, Panel panel, int size);
    void paintRing(QPainter &painter, double progress, bool onBreak, Panel panel, int size);
    void paintLogo(QPainter &painter, Panel panel, int size);
    static void paintDot(QPainter &painter, const QRectF &dot, const QColor &color, Panel panel);

    std::optional<Logo> m_logo;
    // One ring per mode (pomo, break), replaced when the step or the appearance changes.
    std::map<bool, RingEntry> m_ringCache;
    // Masks of the digits in use: a few per size and digit scale, kept for the run.
    std::map<GlyphKey, GlyphMask> m_glyphs;
    std::optional<CountdownFace> m_countdownFace;
    // How much of each pixel a row of the countdown covers, zero outside the last row
    // composed: kept between rows and seconds so that only what a row touched is cleared.
    std::vector<uchar> m_coverage;
    std::array<Layer, kSizes.size()> m_layers;
    Layer m_otherLayer;
    std::optional<LastIcon> m_lastIcon;
};
