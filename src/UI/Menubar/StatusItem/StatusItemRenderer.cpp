#include "UI/Menubar/StatusItem/StatusItemRenderer.h"

#include "Config/ResourceBundle.h"
#include "Logging/Logger.h"
#include "UI/Menubar/Theme/MenubarTheme.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace {

const QString kStatusItemRendererComponent = QStringLiteral("menubar");

// The ring's circle: the original proportions (radius 7, line 1.6 in an 18-unit image)
// grown to fill the square, since the tray host already pads the icon.
constexpr double kRingRadius = 8.5;
constexpr double kRingLine = 2;

constexpr double kRowHeight = 9;
constexpr double kRowGap = 2;

// Masks kept at most: a countdown uses a dozen per size and digit scale.
constexpr std::size_t kMostGlyphMasks = 256;

QFont countdownFont()
{
    // Drawn as outlines at a large size and scaled, so the digits fit their boxes exactly
    // whatever the desktop's font settings. Monospaced, so seconds ticking by never shift.
    QFont font(MenubarTheme::monoFamilyName());
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(100);
    font.setWeight(QFont::Bold);
    return font;
}

// The row's outlines. The face's zero carries a dot inside, which at 22 px blurs into a
// bar and makes 00 read as 88; the countdown's zero is drawn plain.
QPainterPath rowPath(const QFont &font, const QFontMetricsF &metrics, const QString &row)
{
    static QPainterPath plainZero;
    if (plainZero.isEmpty()) {
        QPainterPath zero;
        zero.addText(QPointF(0, 0), font, QStringLiteral("0"));
        QList<QPolygonF> contours = zero.toSubpathPolygons();
        if (contours.size() >= 3) {
            // The dot is the smallest contour; the outline and its counter stay.
            const auto area = [](const QPolygonF &p) {
                const QRectF r = p.boundingRect();
                return r.width() * r.height();
            };
            contours.erase(std::min_element(contours.begin(), contours.end(),
                                            [&](const QPolygonF &a, const QPolygonF &b) { return area(a) < area(b); }));
            zero = QPainterPath();
            zero.setFillRule(Qt::OddEvenFill);
            for (const QPolygonF &contour : std::as_const(contours))
                zero.addPolygon(contour);
        }
        plainZero = zero;
    }
    QPainterPath path;
    double x = 0;
    for (const QChar c : row) {
        if (c == QLatin1Char('0')) {
            path.addPath(plainZero.translated(x, 0));
        } else {
            QPainterPath glyph;
            glyph.addText(QPointF(x, 0), font, QString(c));
            path.addPath(glyph);
        }
        x += metrics.horizontalAdvance(c);
    }
    return path;
}

bool carriesCountdown(const StatusItemPresentation &p)
{
    if (p.isCountdown())
        return true;
    return p.kind() == StatusItemPresentation::Kind::Shared && p.inner()->isCountdown();
}

// The presentation as it is drawn: a ring at the step it is drawn at, and, without
// `withText`, a countdown without its text (what stays from one second to the next).
StatusItemPresentation drawnAs(const StatusItemPresentation &p, bool withText)
{
    using P = StatusItemPresentation;
    switch (p.kind()) {
    case P::Kind::Timer:
        return withText ? p : P::timer(QString());
    case P::Kind::Ring:
        return P::ring(double(StatusItemRenderer::ringStep(p.progress())) / StatusItemRenderer::kRingSteps);
    case P::Kind::Logo:
    case P::Kind::FriendFocusing:
        return p;
    case P::Kind::Badged:
        return P::badged(drawnAs(*p.inner(), withText));
    case P::Kind::OnBreak:
        return P::onBreak(drawnAs(*p.inner(), withText));
    case P::Kind::Shared:
        return P::shared(drawnAs(*p.inner(), withText));
    }
    return p;
}

// A solid colour blended through a coverage mask into premultiplied pixels, with the raster
// engine's own arithmetic (qdrawhelper's BYTE_MUL, and source-over as it fills a span), so
// a composed countdown has the very pixels a painted one would.
uint byteMul(uint x, uint a)
{
    uint t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

// `coverage` has a byte per pixel of `image`, row by row; nothing outside `area` is covered.
void blendThrough(QImage &image, const std::vector<uchar> &coverage, const QColor &color, const QRect &area)
{
    // The colour at each coverage, worked out once rather than per pixel.
    const uint premultiplied = qPremultiply(color.rgba64()).toArgb32();
    std::array<uint, 256> sources;
    for (uint c = 0; c < 256; ++c)
        sources[c] = c == 255 ? premultiplied : byteMul(premultiplied, c);
    const std::size_t width = std::size_t(image.width());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto *line = reinterpret_cast<uint *>(image.scanLine(y));
        const uchar *covered = coverage.data() + std::size_t(y) * width;
        for (int x = area.left(); x <= area.right(); ++x) {
            const uint c = covered[x];
            if (c == 0)
                continue;
            const uint source = sources[c];
            // Over a clear pixel source-over leaves the source (BYTE_MUL of 0 is 0).
            line[x] = qAlpha(source) == 255 || line[x] == 0 ? source : source + byteMul(line[x], 255 - qAlpha(source));
        }
    }
}

} // namespace

StatusItemRenderer::StatusItemRenderer(std::optional<QDir> resources)
    : m_logo(loadLogo(resources))
{
}

StatusItemRenderer::StatusItemRenderer()
    : StatusItemRenderer(ResourceBundle::find(ResourceBundle::candidateFolders()))
{
}

std::optional<StatusItemRenderer::Logo> StatusItemRenderer::loadLogo(const std::optional<QDir> &resources)
{
    if (resources) {
        const QImage normal(resources->filePath(QStringLiteral("menubar-icon.png")));
        const QImage doubled(resources->filePath(QStringLiteral("menubar-icon@2x.png")));
        if (!normal.isNull() && !doubled.isNull() && normal.height() > 0)
            return Logo{normal, doubled};
    }
    Logger::shared().warning(kStatusItemRendererComponent, "menubar-icon not found, using the timer symbol");
    return std::nullopt;
}

int StatusItemRenderer::ringStep(double progress)
{
    if (!(progress > 0))
        return 0;
    return static_cast<int>(std::round(std::min(progress, 1.0) * kRingSteps));
}

double StatusItemRenderer::ringSweepDegrees(double fraction)
{
    return std::max(fraction * 360, kMinimumArcDegrees);
}

StatusItemRenderer::CountdownLayout StatusItemRenderer::countdownLayout(const QString &text, bool withMarkColumn)
{
    const double left = withMarkColumn ? 0 : 1;
    const double width = withMarkColumn ? Marks::badge().left() - 0.5 : kGrid - 2;
    CountdownLayout layout;
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() == 2 && !parts[0].isEmpty() && !parts[1].isEmpty()) {
        const double top = (kGrid - 2 * kRowHeight - kRowGap) / 2;
        layout.rows = parts;
        layout.boxes = {QRectF(left, top, width, kRowHeight),
                        QRectF(left, top + kRowHeight + kRowGap, width, kRowHeight)};
    } else {
        layout.rows = {text};
        layout.boxes = {QRectF(left, (kGrid - kRowHeight) / 2, width, kRowHeight)};
    }
    return layout;
}

QColor StatusItemRenderer::labelColor(bool dark)
{
    return dark ? QColor(255, 255, 255) : QColor(0, 0, 0, 217);
}

QColor StatusItemRenderer::trackColor(bool dark)
{
    return dark ? QColor(255, 255, 255, 64) : QColor(0, 0, 0, 64);
}

QColor StatusItemRenderer::haloColor(bool dark)
{
    return dark ? QColor(0, 0, 0, 150) : QColor(255, 255, 255, 210);
}

QColor StatusItemRenderer::guessedTrackColor()
{
    return QColor(128, 128, 128, 150);
}

QColor StatusItemRenderer::ringFill()
{
    return QColor(13, 148, 136);
}

QColor StatusItemRenderer::badgeFill()
{
    return QColor(255, 59, 48);
}

QIcon StatusItemRenderer::icon(const StatusItemPresentation &presentation, Panel panel)
{
    if (presentation.kind() == StatusItemPresentation::Kind::Ring)
        return ringIcon(presentation.progress(), false, panel);
    if (presentation.kind() == StatusItemPresentation::Kind::OnBreak
        && presentation.inner()->kind() == StatusItemPresentation::Kind::Ring)
        return ringIcon(presentation.inner()->progress(), true, panel);
    // The same picture is handed out as the same icon, so the tray host is sent nothing new.
    StatusItemPresentation drawn = drawnAs(presentation, true);
    if (m_lastIcon && m_lastIcon->presentation == drawn && m_lastIcon->panel == panel)
        return m_lastIcon->icon;
    QIcon icon;
    for (int size : kSizes)
        icon.addPixmap(QPixmap::fromImage(image(presentation, panel, size)));
    m_lastIcon = LastIcon{std::move(drawn), panel, icon};
    return icon;
}

QImage StatusItemRenderer::image(const StatusItemPresentation &presentation, Panel panel, int size)
{
    const Layer &over = layer(presentation, panel, size);
    const std::optional<Countdown> countdown = countdownOf(presentation, panel);
    if (!countdown)
        return over.image;
    // The countdown is drawn first, on nothing, so it is the image to start from; what goes
    // over it is the same from second to second and was painted once.
    QImage image = countdownImage(countdown->text, countdown->color, panel, countdown->withMarkColumn, size);
    if (!over.blank) {
        QPainter painter(&image);
        // Unscaled, at the image's own place: blended row by row, never as spans.
        painter.drawImage(0, 0, over.image);
    }
    return image;
}

void StatusItemRenderer::paintInBands(QImage &image, const std::function<void(QPainter &)> &paint)
{
    constexpr int kMostPixels = 95;
    // Whole rows where they are short enough, pieces of rows where they are not.
    const int columns = std::clamp(image.width(), 1, kMostPixels);
    const int rows = kMostPixels / columns;
    QPainter painter(&image);
    for (int top = 0; top < image.height(); top += rows) {
        for (int left = 0; left < image.width(); left += columns) {
            painter.save();
            painter.setClipRect(QRect(left, top, columns, rows));
            paint(painter);
            painter.restore();
        }
    }
}

const StatusItemRenderer::Layer &StatusItemRenderer::layer(const StatusItemPresentation &presentation, Panel panel,
                                                           int size)
{
    // Kept per size of the icon; another size (the welcome window's logo) is drawn each time.
    const auto found = std::find(kSizes.begin(), kSizes.end(), size);
    Layer &kept = found != kSizes.end() ? m_layers[std::size_t(found - kSizes.begin())] : m_otherLayer;
    StatusItemPresentation drawn = drawnAs(presentation, false);
    if (kept.drawn == drawn && kept.panel == panel && kept.image.width() == size)
        return kept;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    paintInBands(image, [&](QPainter &painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.scale(size / kGrid, size / kGrid);
        paint(painter, presentation, panel, size);
    });
    bool blank = true;
    for (int y = 0; y < size && blank; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        blank = std::all_of(line, line + size, [](QRgb pixel) { return pixel == 0; });
    }
    kept = Layer{std::move(drawn), panel, std::move(image), blank};
    return kept;
}

std::optional<StatusItemRenderer::Countdown> StatusItemRenderer::countdownOf(const StatusItemPresentation &p,
                                                                             Panel panel)
{
    // The countdown paint() leaves out, found the way paint() walks the presentation.
    using Kind = StatusItemPresentation::Kind;
    switch (p.kind()) {
    case Kind::Timer:
        return Countdown{p.text(), labelColor(panel.dark), false};
    case Kind::Ring:
    case Kind::Logo:
    case Kind::FriendFocusing:
        return std::nullopt;
    case Kind::OnBreak:
        if (p.inner()->kind() == Kind::Ring)
            return std::nullopt;
        if (p.inner()->kind() == Kind::Timer)
            return Countdown{p.inner()->text(), MenubarTheme::trayBreak(panel.dark), false};
        return countdownOf(*p.inner(), panel);
    case Kind::Shared:
    case Kind::Badged:
        break;
    }
    if (!carriesCountdown(p))
        return countdownOf(*p.inner(), panel);
    const StatusItemPresentation *timer = &p;
    while (timer->kind() == Kind::Badged || timer->kind() == Kind::Shared)
        timer = timer->inner();
    const bool onBreak = timer->kind() == Kind::OnBreak;
    return Countdown{onBreak ? timer->inner()->text() : timer->text(),
                     onBreak ? MenubarTheme::trayBreak(panel.dark) : labelColor(panel.dark), true};
}

void StatusItemRenderer::paint(QPainter &painter, const StatusItemPresentation &p, Panel panel, int size)
{
    // A countdown is not painted here but composed (countdownOf(), countdownImage()), below
    // everything painted here.
    using Kind = StatusItemPresentation::Kind;
    const QColor label = labelColor(panel.dark);
    switch (p.kind()) {
    case Kind::Timer:
        return;
    case Kind::Ring:
        paintRing(painter, p.progress(), false, panel, size);
        return;
    case Kind::Logo:
        paintLogo(painter, panel, size);
        return;
    case Kind::FriendFocusing:
        paintLogo(painter, panel, size);
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setBrush(Qt::black);
        painter.drawEllipse(Marks::friendClearance());
        painter.restore();
        paintDot(painter, Marks::friendDot(), label, panel);
        return;
    case Kind::OnBreak:
    case Kind::Shared:
    case Kind::Badged:
        break;
    }

    const StatusItemPresentation &inner = *p.inner();
    if (p.kind() == Kind::OnBreak) {
        if (inner.kind() == Kind::Ring)
            paintRing(painter, inner.progress(), true, panel, size);
        else if (inner.kind() != Kind::Timer)
            paint(painter, inner, panel, size);
        return;
    }

    // A countdown under a mark leaves the right column to it; the other images carry their
    // marks over them.
    if (carriesCountdown(p)) {
        const StatusItemPresentation *timer = &p;
        bool shared = false;
        while (timer->kind() == Kind::Badged || timer->kind() == Kind::Shared) {
            shared = shared || timer->kind() == Kind::Shared;
            timer = timer->inner();
        }
        if (shared)
            paintDot(painter, Marks::countdownShared(), label, panel);
        if (p.kind() == Kind::Badged) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(badgeFill());
            painter.drawEllipse(Marks::badge());
        }
        return;
    }

    paint(painter, inner, panel, size);
    if (p.kind() == Kind::Shared) {
        paintDot(painter, Marks::ringShared(), label, panel);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(badgeFill());
        painter.drawEllipse(Marks::badge());
    }
}

void StatusItemRenderer::paintDot(QPainter &painter, const QRectF &dot, const QColor &color, Panel panel)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    if (panel.guessed) {
        painter.setBrush(haloColor(panel.dark));
        painter.drawEllipse(dot.adjusted(-kHaloWidth, -kHaloWidth, kHaloWidth, kHaloWidth));
    }
    painter.setBrush(color);
    painter.drawEllipse(dot);
    painter.restore();
}

double StatusItemRenderer::CountdownFace::advance(const QString &row)
{
    if (const auto found = rowAdvances.find(row); found != rowAdvances.end())
        return found->second;
    // Rows are minutes or seconds: a few hundred at most, unless something else is shown.
    if (rowAdvances.size() >= 1024)
        rowAdvances.clear();
    return rowAdvances.emplace(row, metrics.horizontalAdvance(row)).first->second;
}

double StatusItemRenderer::CountdownFace::advance(QChar character)
{
    if (const auto found = characterAdvances.find(character.unicode()); found != characterAdvances.end())
        return found->second;
    if (characterAdvances.size() >= 1024)
        characterAdvances.clear();
    return characterAdvances.emplace(character.unicode(), metrics.horizontalAdvance(character)).first->second;
}

StatusItemRenderer::CountdownFace &StatusItemRenderer::countdownFace()
{
    if (!m_countdownFace) {
        const QFont font = countdownFont();
        const QFontMetricsF metrics(font);
        m_countdownFace.emplace(CountdownFace{font,
                                              metrics,
                                              metrics.tightBoundingRect(QStringLiteral("0")),
                                              metrics.horizontalAdvance(QLatin1Char('0')),
                                              {},
                                              {}});
    }
    return *m_countdownFace;
}

QImage StatusItemRenderer::countdownImage(const QString &text, const QColor &color, Panel panel, bool withMarkColumn,
                                          int size)
{
    const CountdownLayout layout = countdownLayout(text, withMarkColumn);
    CountdownFace &face = countdownFace();
    // One scale for every row, set by the digit height and narrowed for a row too wide for
    // its box ("100" minutes), so both rows keep the same digit size.
    const QRectF digit = face.digit;
    double scale = kRowHeight / digit.height();
    for (int i = 0; i < layout.rows.size(); ++i) {
        const double advance = face.advance(layout.rows[i]);
        if (advance > 0)
            scale = std::min(scale, layout.boxes[i].width() / advance);
    }
    // Each digit cell a whole number of pixels wide, and every row starting and sitting on
    // pixel edges: the same digit then looks the same in every column and every second,
    // instead of blurring differently as it moves by a fraction of a pixel. It also lets one
    // mask per digit and size serve every place the digit appears.
    const double pixel = kGrid / size;
    const double cellPixels = std::floor(face.digitAdvance * scale / pixel);
    if (cellPixels >= 1)
        scale = cellPixels * pixel / face.digitAdvance;
    const double pixelsPerUnit = scale / pixel;

    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    std::vector<uchar> &coverage = m_coverage;
    if (coverage.size() < std::size_t(size) * std::size_t(size))
        coverage.assign(std::size_t(size) * std::size_t(size), 0);
    // Composes a row into `coverage`, which holds nothing; returns the pixels it covered.
    const auto composeRow = [&](int row, bool halo) {
        QRect touched;
        const QRectF box = layout.boxes[row];
        const QString &characters = layout.rows[row];
        // Centred on the advance width, not the ink, so columns of digits line up.
        const double x = std::round((box.center().x() - face.advance(characters) * scale / 2) / pixel);
        const double y = std::round((box.center().y() - digit.center().y() * scale) / pixel);
        double advanced = 0;
        for (const QChar c : characters) {
            // A glyph's place is whole pixels but for what a cell under one pixel wide leaves
            // (to the raster engine's 1/256 of a pixel).
            const double left = x + advanced * pixelsPerUnit;
            double whole = std::round(left);
            double shift = 0;
            if (std::abs(left - whole) > 1e-6) {
                whole = std::floor(left);
                shift = std::round((left - whole) * 256) / 256;
            }
            const GlyphMask &mask = glyphMask(GlyphKey{c.unicode(), size, scale, halo, shift});
            const QRect at(int(whole) + mask.offset.x(), int(y) + mask.offset.y(), mask.width, mask.height);
            const QRect placed = at.intersected(QRect(0, 0, size, size));
            touched |= placed;
            for (int iy = placed.top(); iy <= placed.bottom(); ++iy) {
                uchar *line = coverage.data() + std::ptrdiff_t(iy) * size;
                const uchar *from = mask.coverage.data() + std::ptrdiff_t(iy - at.top()) * mask.width;
                for (int ix = placed.left(); ix <= placed.right(); ++ix) {
                    const uchar covers = from[ix - at.left()];
                    if (covers == 0)
                        continue;
                    // Glyphs keep to their cells, so fills only meet edge to edge and their
                    // coverages add up; halos overlap, and where they do the stronger counts.
                    line[ix] = halo ? std::max(line[ix], covers) : uchar(std::min(255, line[ix] + covers));
                }
            }
            advanced += face.advance(c);
        }
        return touched;
    };
    const auto blendRow = [&](int row, bool halo, const QColor &rowColor) {
        const QRect touched = composeRow(row, halo);
        blendThrough(image, coverage, rowColor, touched);
        for (int iy = touched.top(); iy <= touched.bottom(); ++iy)
            std::fill_n(coverage.begin() + std::ptrdiff_t(iy) * size + touched.left(), touched.width(), uchar(0));
    };
    // Every row's halo first, so no halo covers a neighbouring row's digits.
    if (panel.guessed) {
        for (int row = 0; row < layout.rows.size(); ++row)
            blendRow(row, true, haloColor(panel.dark));
    }
    for (int row = 0; row < layout.rows.size(); ++row)
        blendRow(row, false, color);
    return image;
}

const StatusItemRenderer::GlyphMask &StatusItemRenderer::glyphMask(const GlyphKey &key)
{
    if (const auto found = m_glyphs.find(key); found != m_glyphs.end())
        return found->second;
    if (m_glyphs.size() >= kMostGlyphMasks)
        m_glyphs.clear();
    const QFont font = countdownFont();
    const QFontMetricsF metrics(font);
    // Filled and stroked at the same scales as a painted countdown (grid units under the
    // icon's scale), so that curves are flattened alike and the pixels come out the same.
    const double pixel = kGrid / key.size;
    const QPainterPath path = QTransform(key.scale, 0, 0, key.scale, key.shift * pixel, 0)
                                  .map(rowPath(font, metrics, QString(QChar(key.character))));
    const double reach = (key.halo ? kHaloWidth : 0) + pixel;
    const QRectF grid = path.boundingRect().adjusted(-reach, -reach, reach, reach);
    const QRect bounds = QRectF(grid.topLeft() / pixel, grid.size() / pixel).toAlignedRect();
    GlyphMask mask{bounds.topLeft(), bounds.width(), bounds.height(), {}};
    if (!path.isEmpty() && !bounds.isEmpty()) {
        QImage image(bounds.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        paintInBands(image, [&](QPainter &painter) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.translate(-bounds.topLeft());
            painter.scale(key.size / kGrid, key.size / kGrid);
            if (key.halo) {
                painter.setBrush(Qt::NoBrush);
                painter.setPen(QPen(Qt::white, 2 * kHaloWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            } else {
                painter.setPen(Qt::NoPen);
                painter.setBrush(Qt::white);
            }
            painter.drawPath(path);
        });
        mask.coverage.resize(std::size_t(mask.width) * std::size_t(mask.height));
        for (int y = 0; y < mask.height; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < mask.width; ++x)
                mask.coverage[std::size_t(y) * std::size_t(mask.width) + std::size_t(x)] = uchar(qAlpha(line[x]));
        }
    } else {
        mask.width = mask.height = 0;
    }
    return m_glyphs.emplace(key, std::move(mask)).first->second;
}

QImage StatusItemRenderer::drawRing(int size, double fraction, bool onBreak, Panel panel)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    paintInBands(image, [&](QPainter &painter) { paintRingShape(painter, size, fraction, onBreak, panel); });
    return image;
}

void StatusItemRenderer::paintRingShape(QPainter &painter, int size, double fraction, bool onBreak, Panel panel)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / kGrid, size / kGrid);
    const QRectF circle(kGrid / 2 - kRingRadius, kGrid / 2 - kRingRadius, 2 * kRingRadius, 2 * kRingRadius);
    QColor track =
        onBreak ? MenubarTheme::trayBreak(panel.dark) : (panel.guessed ? guessedTrackColor() : trackColor(panel.dark));
    if (onBreak)
        track.setAlphaF(0.35f);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(track, kRingLine));
    painter.drawEllipse(circle);
    QPen progressPen(onBreak ? MenubarTheme::trayBreak(panel.dark) : ringFill(), kRingLine);
    progressPen.setCapStyle(Qt::FlatCap);
    painter.setPen(progressPen);
    // From the top, clockwise (Qt counts angles anticlockwise, in sixteenths).
    painter.drawArc(circle, 90 * 16, -qRound(ringSweepDegrees(fraction) * 16));
}

const StatusItemRenderer::RingEntry &StatusItemRenderer::ringEntry(double progress, bool onBreak, Panel panel)
{
    const int step = ringStep(progress);
    RingEntry &entry = m_ringCache[onBreak];
    if (entry.step == step && entry.panel == panel)
        return entry;
    entry = RingEntry{step, panel, {}, {}};
    for (std::size_t i = 0; i < kSizes.size(); ++i) {
        entry.images[i] = drawRing(kSizes[i], double(step) / kRingSteps, onBreak, panel);
        entry.icon.addPixmap(QPixmap::fromImage(entry.images[i]));
    }
    return entry;
}

QIcon StatusItemRenderer::ringIcon(double progress, bool onBreak, Panel panel)
{
    return ringEntry(progress, onBreak, panel).icon;
}

void StatusItemRenderer::paintRing(QPainter &painter, double progress, bool onBreak, Panel panel, int size)
{
    const RingEntry &entry = ringEntry(progress, onBreak, panel);
    const auto it = std::find(kSizes.begin(), kSizes.end(), size);
    const QImage ring = it != kSizes.end() ? entry.images[std::size_t(it - kSizes.begin())]
                                           : drawRing(size, double(entry.step) / kRingSteps, onBreak, panel);
    painter.drawImage(QRectF(0, 0, kGrid, kGrid), ring);
}

void StatusItemRenderer::paintLogo(QPainter &painter, Panel panel, int size)
{
    if (m_logo) {
        const QImage &source = size <= m_logo->normal.height() ? m_logo->normal : m_logo->doubled;
        // Full height, width from the logo's proportions, centred; a wide logo is fitted to
        // the width instead.
        double width = kGrid * m_logo->normal.width() / m_logo->normal.height();
        double height = kGrid;
        if (width > kGrid) {
            height = kGrid * kGrid / width;
            width = kGrid;
        }
        painter.drawImage(QRectF((kGrid - width) / 2, (kGrid - height) / 2, width, height), source);
        return;
    }
    // Our own stopwatch in place of the logo: a dial, the crown on top and one hand; on a
    // guessed panel first all of it again, wider, in the halo's colour.
    painter.save();
    const auto stopwatch = [&painter](const QColor &color, double widen) {
        QPen pen(color, 2 + 2 * widen);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(11, 12.5), 7.5, 7.5);
        painter.drawLine(QPointF(11, 12.5), QPointF(11, 8));
        painter.drawLine(QPointF(16.8, 5.2), QPointF(18, 4));
        pen.setWidthF(2 * widen);
        painter.setPen(widen > 0 ? pen : QPen(Qt::NoPen));
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(9, 1, 4, 2.5), 0.8, 0.8);
    };
    if (panel.guessed)
        stopwatch(haloColor(panel.dark), kHaloWidth);
    stopwatch(labelColor(panel.dark), 0);
    painter.restore();
}
