// Every symbol the views name has a drawing, painted only in the asked colour and at the
// screen's pixel density; a name without one draws nothing.

#include "UI/PiP/SymbolIcon.h"

#include "support/Screenshots.h"

#include <QImage>
#include <QPainter>
#include <QTest>

namespace {

// Renders symbols into images and judges them by counting pixels, so no stored reference picture
// is needed. A helper reduces an image to a count of mostly opaque pixels and a flag for a foreign
// colour, and the tests hold these against a threshold, the same symbol at double density, or
// zero. One test calls the static renderer for each listed name, another paints an item onto a
// transparent canvas, and the sheet is only saved to disk.
struct Coverage {
    int painted = 0;
    bool otherColour = false;
};

// A fully transparent image gives a count of zero and no foreign colour, so the flag means
// something only together with a positive count.
Coverage coverage(const QImage &image, const QColor &colour)
{
    Coverage result;
    // Undoes premultiplied alpha: a half-covered red edge then reads as red 255, not about 128,
    // and matches the asked colour.
    const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            const QColor pixel = QColor::fromRgba(plain.pixel(x, y));
            // Fainter pixels are skipped, as undoing premultiplication loses more colour precision
            // the lower the alpha; a wrong colour there goes unnoticed.
            if (pixel.alpha() < 128)
                continue;
            ++result.painted;
            // Anti-aliased edges are the same colour at less coverage.
            if (std::abs(pixel.red() - colour.red()) > 3 || std::abs(pixel.green() - colour.green()) > 3
                || std::abs(pixel.blue() - colour.blue()) > 3)
                result.otherColour = true;
        }
    }
    return result;
}

} // namespace

class tst_SymbolIcon : public QObject {
    Q_OBJECT

private slots:
    void eachSymbolIsDrawnInItsColour_data()
    {
        QTest::addColumn<QString>("name");
        // The sheet repeats this list, so a new name belongs in both.
        for (const char *name :
             {"video", "video.fill", "video.slash.fill", "person.2", "person.2.fill", "chevron.left", "chevron.right",
              "arrow.up.left.and.arrow.down.right", "arrow.down.right.and.arrow.up.left"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void eachSymbolIsDrawnInItsColour()
    {
        QFETCH(QString, name);
        QVERIFY(SymbolIcon::exists(name));
        const QColor teal = QColor::fromRgb(15, 118, 110);
        const QImage image = SymbolIcon::render(name, teal, QSizeF(24, 24), 1);
        QCOMPARE(image.size(), QSize(24, 24));
        const Coverage seen = coverage(image, teal);
        QVERIFY2(seen.painted > 24, qPrintable(QString::number(seen.painted)));
        QVERIFY(!seen.otherColour);

        // Twice the pixels on a dense screen, the same share covered.
        const QImage dense = SymbolIcon::render(name, teal, QSizeF(24, 24), 2);
        QCOMPARE(dense.size(), QSize(48, 48));
        QCOMPARE(dense.devicePixelRatio(), 2.0);
        const int densePainted = coverage(dense, teal).painted;
        // Doubling both sides gives four times the pixels: with 100 painted at ratio 1, the dense
        // image must have 301 to 499.
        QVERIFY2(std::abs(densePainted - 4 * seen.painted) < seen.painted, qPrintable(QString::number(densePainted)));
    }

    // A large sheet of every drawing, for people to look at (not compared).
    void sheet()
    {
        // Nine cells of 72 pixels, each a 64-pixel drawing with a margin of 4; a tenth name needs
        // a wider sheet.
        QImage sheet(9 * 72, 72, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        int index = 0;
        for (const char *name :
             {"video", "video.fill", "video.slash.fill", "person.2", "person.2.fill", "chevron.left", "chevron.right",
              "arrow.up.left.and.arrow.down.right", "arrow.down.right.and.arrow.up.left"})
            painter.drawImage(QPointF(index++ * 72 + 4, 4),
                              SymbolIcon::render(QString::fromLatin1(name), Qt::black, QSizeF(64, 64), 1));
        painter.end();
        QVERIFY(sheet.save(Screenshots::folder(QStringLiteral("symbols")) + QStringLiteral("/sheet.png")));
    }

    void theItemPaintsCentredAndNothingForAnUnknownName()
    {
        SymbolIcon icon;
        icon.setSize(QSizeF(30, 20));
        icon.setName(QStringLiteral("chevron.right"));
        icon.setColor(Qt::red);
        QImage canvas(30, 20, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the canvas is read.
            QPainter painter(&canvas);
            icon.paint(&painter);
        }
        const Coverage seen = coverage(canvas, Qt::red);
        QVERIFY(seen.painted > 0);
        QVERIFY(!seen.otherColour);
        // The square drawing sits in the middle: nothing in the outer five columns.
        QCOMPARE(coverage(canvas.copy(0, 0, 5, 20), Qt::red).painted, 0);
        // A 20-pixel square centred in 30 leaves (30 - 20) / 2 = 5 columns each side, so the right
        // strip starts at 25.
        QCOMPARE(coverage(canvas.copy(25, 0, 5, 20), Qt::red).painted, 0);

        icon.setName(QStringLiteral("no.such.symbol"));
        // Wipes the chevron, which would otherwise still be counted.
        canvas.fill(Qt::transparent);
        {
            QPainter painter(&canvas);
            icon.paint(&painter);
        }
        QCOMPARE(coverage(canvas, Qt::red).painted, 0);
        QVERIFY(!SymbolIcon::exists(QStringLiteral("no.such.symbol")));
        QVERIFY(!SymbolIcon::exists(QString()));
    }
};

QTEST_MAIN(tst_SymbolIcon)
#include "tst_SymbolIcon.moc"
