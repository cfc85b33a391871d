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

const QString kComponent = QStringLiteral("menubar");

// The ring's circle: the original proportions (radius 7, line 1.6 in an 18-unit image)
// grown to fill the square, since the tray host already pads the icon.
constexpr double kRingRadius = 8.5;
constexpr double kRingLine = 2;

constexpr double kRowHeight = 9;
constexpr double kRowGap = 2;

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
    Logger::shared().warning(kComponent, "menubar-icon not found, using the timer symbol");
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
    QIcon icon;
    for (int size : kSizes)
        icon.addPixmap(QPixmap::fromImage(image(presentation, panel, size)));
    return icon;
}

QImage StatusItemRenderer::image(const StatusItemPresentation &presentation, Panel panel, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(size / kGrid, size / kGrid);
    paint(painter, presentation, panel, size);
    painter.end();
    return image;
}

void StatusItemRenderer::paint(QPainter &painter, const StatusItemPresentation &p, Panel panel, int size)
{
    using Kind = StatusItemPresentation::Kind;
    const QColor label = labelColor(panel.dark);
    const QColor breakColour = MenubarTheme::trayBreak(panel.dark);
    switch (p.kind()) {
    case Kind::Timer:
        paintCountdown(painter, p.text(), label, panel, false, size);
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
        else if (inner.kind() == Kind::Timer)
            paintCountdown(painter, inner.text(), breakColour, panel, false, size);
        else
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
        const bool onBreak = timer->kind() == Kind::OnBreak;
        const QString &text = onBreak ? timer->inner()->text() : timer->text();
        paintCountdown(painter, text, onBreak ? breakColour : label, panel, true, size);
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

void StatusItemRenderer::paintCountdown(QPainter &painter, const QString &text, const QColor &color, Panel panel,
                                        bool withMarkColumn, int size)
{
    const CountdownLayout layout = countdownLayout(text, withMarkColumn);
    const QFont font = countdownFont();
    const QFontMetricsF metrics(font);
    // One scale for every row, set by the digit height and narrowed for a row too wide for
    // its box ("100" minutes), so both rows keep the same digit size.
    const QRectF digit = metrics.tightBoundingRect(QStringLiteral("0"));
    double scale = kRowHeight / digit.height();
    for (int i = 0; i < layout.rows.size(); ++i) {
        const double advance = metrics.horizontalAdvance(layout.rows[i]);
        if (advance > 0)
            scale = std::min(scale, layout.boxes[i].width() / advance);
    }
    // Each digit cell a whole number of pixels wide, and every row starting and sitting on
    // pixel edges: the same digit then looks the same in every column and every second,
    // instead of blurring differently as it moves by a fraction of a pixel.
    const double pixel = kGrid / size;
    const double cellPixels = std::floor(metrics.horizontalAdvance(QLatin1Char('0')) * scale / pixel);
    if (cellPixels >= 1)
        scale = cellPixels * pixel / metrics.horizontalAdvance(QLatin1Char('0'));
    const auto snap = [pixel](double v) { return std::round(v / pixel) * pixel; };

    QList<QPainterPath> rows;
    for (int i = 0; i < layout.rows.size(); ++i) {
        const QRectF box = layout.boxes[i];
        const double advance = metrics.horizontalAdvance(layout.rows[i]);
        QTransform transform;
        // Centred on the advance width, not the ink, so columns of digits line up.
        transform.translate(snap(box.center().x() - advance * scale / 2),
                            snap(box.center().y() - digit.center().y() * scale));
        transform.scale(scale, scale);
        rows.append(transform.map(rowPath(font, metrics, layout.rows[i])));
    }

    painter.save();
    // Every row's halo first, so no halo covers a neighbouring row's digits.
    if (panel.guessed) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(haloColor(panel.dark), 2 * kHaloWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        for (const QPainterPath &row : std::as_const(rows))
            painter.drawPath(row);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (const QPainterPath &row : std::as_const(rows))
        painter.drawPath(row);
    painter.restore();
}

QImage StatusItemRenderer::drawRing(int size, double fraction, bool onBreak, Panel panel)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / kGrid, size / kGrid);
    const QRectF circle(kGrid / 2 - kRingRadius, kGrid / 2 - kRingRadius, 2 * kRingRadius, 2 * kRingRadius);
    QColor track = onBreak ? MenubarTheme::trayBreak(panel.dark)
                           : (panel.guessed ? guessedTrackColor() : trackColor(panel.dark));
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
    painter.end();
    return image;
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
