// Decoded video pictures turned into RGB on the CPU: every size (odd ones leave a last
// column or row with chroma of its own), rows padded past their width, and the colours
// cameras send.

#include "Video/WebRTC/VideoPicture.h"

#include <QTest>

#include <vector>

namespace {

struct Colour {
    const char *name;
    uchar y, u, v;
    QColor rgb;
};

// Studio-range BT.601 values of the usual test colours, rounded to bytes as sources
// send them.
const Colour kColours[] = {
    {"black", 16, 128, 128, QColor(0, 0, 0)},       {"white", 235, 128, 128, QColor(255, 255, 255)},
    {"red", 81, 90, 240, QColor(255, 0, 0)},        {"green", 145, 54, 34, QColor(0, 255, 0)},
    {"blue", 41, 240, 110, QColor(0, 0, 255)},      {"yellow", 210, 16, 146, QColor(255, 255, 0)},
    {"grey", 126, 128, 128, QColor(128, 128, 128)},
};
constexpr int kColourCount = int(std::size(kColours));
// What rounding to bytes leaves of each channel, and the vectorised converter's coarser
// fixed point (saturated green comes out at 250): 2% of a channel, not seen on a screen.
constexpr int kTolerance = 5;
// Padding past a row's end: a converter that reads it shows a colour of its own.
constexpr uchar kPadding = 0xEE;

// An I420 picture whose chroma samples take the colours in turn, row after row; every
// pixel of a sample's 2x2 block has that colour's luma.
struct Picture {
    std::vector<uchar> y, u, v;
    VideoPicture::I420 planes;

    Picture(QSize size, int padding)
    {
        const int chromaWidth = (size.width() + 1) / 2;
        const int chromaHeight = (size.height() + 1) / 2;
        planes.size = size;
        planes.yStride = size.width() + padding;
        planes.uStride = chromaWidth + padding;
        // Chroma planes of different strides: each must be read with its own.
        planes.vStride = chromaWidth + 2 * padding;
        y.assign(std::size_t(planes.yStride) * size.height(), kPadding);
        u.assign(std::size_t(planes.uStride) * chromaHeight, kPadding);
        v.assign(std::size_t(planes.vStride) * chromaHeight, kPadding);
        for (int row = 0; row < size.height(); ++row) {
            for (int column = 0; column < size.width(); ++column)
                y[std::size_t(row) * planes.yStride + column] = colourAt(column, row).y;
        }
        for (int row = 0; row < chromaHeight; ++row) {
            for (int column = 0; column < chromaWidth; ++column) {
                const Colour &colour = kColours[sampleIndex(column, row)];
                u[std::size_t(row) * planes.uStride + column] = colour.u;
                v[std::size_t(row) * planes.vStride + column] = colour.v;
            }
        }
        planes.y = y.data();
        planes.u = u.data();
        planes.v = v.data();
    }

    int sampleIndex(int chromaColumn, int chromaRow) const
    {
        return (chromaColumn + chromaRow * ((planes.size.width() + 1) / 2)) % kColourCount;
    }

    const Colour &colourAt(int x, int y) const { return kColours[sampleIndex(x / 2, y / 2)]; }
};

QString describe(QColor colour)
{
    return QStringLiteral("(%1, %2, %3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

bool near(QColor shown, QColor expected)
{
    return std::abs(shown.red() - expected.red()) <= kTolerance
        && std::abs(shown.green() - expected.green()) <= kTolerance
        && std::abs(shown.blue() - expected.blue()) <= kTolerance && shown.alpha() == 255;
}

} // namespace

class tst_VideoPicture : public QObject {
    Q_OBJECT

private slots:
    void convertsEveryPixel_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("padding");

        QTest::newRow("one pixel") << QSize(1, 1) << 0;
        QTest::newRow("one chroma block") << QSize(2, 2) << 0;
        QTest::newRow("odd width") << QSize(5, 4) << 0;
        QTest::newRow("odd height") << QSize(4, 5) << 0;
        QTest::newRow("odd both") << QSize(7, 3) << 0;
        QTest::newRow("one row") << QSize(9, 1) << 0;
        QTest::newRow("one column") << QSize(1, 9) << 0;
        QTest::newRow("padded rows") << QSize(6, 4) << 10;
        QTest::newRow("odd and padded") << QSize(7, 5) << 3;
        QTest::newRow("camera size, aligned rows") << QSize(320, 240) << 0;
        QTest::newRow("odd decoder size, padded rows") << QSize(321, 241) << 31;
    }

    void convertsEveryPixel()
    {
        QFETCH(QSize, size);
        QFETCH(int, padding);
        const Picture picture(size, padding);

        const QImage image = VideoPicture::toImage(picture.planes);
        QCOMPARE(image.size(), size);
        QCOMPARE(image.format(), QImage::Format_RGB32);
        // Every pixel, so the last column and row (their own chroma where the size is odd)
        // and each neighbour of a block's edge are checked.
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const Colour &expected = picture.colourAt(x, y);
                const QColor shown = image.pixelColor(x, y);
                // The message only for a pixel that fails: made for each of a camera picture's
                // pixels it is most of the test's time under the sanitizers.
                if (!near(shown, expected.rgb))
                    QFAIL(qPrintable(
                        QStringLiteral("pixel %1,%2 is %3, not %4 %5")
                            .arg(x)
                            .arg(y)
                            .arg(describe(shown), QString::fromLatin1(expected.name), describe(expected.rgb))));
            }
        }
    }

    // Into memory of its own, whose rows are longer than the picture's: what lies past each
    // row is left alone.
    void writesOnlyThePictureIntoPaddedRows()
    {
        const Picture picture(QSize(3, 3), 2);
        constexpr int kStride = 4 * 3 + 8;
        std::vector<uchar> out(std::size_t(kStride) * 3, 0x5A);
        VideoPicture::convert(picture.planes, out.data(), kStride);
        for (int row = 0; row < 3; ++row) {
            const auto *pixels = reinterpret_cast<const quint32 *>(out.data() + row * kStride);
            for (int x = 0; x < 3; ++x)
                QVERIFY(near(QColor::fromRgb(pixels[x]), picture.colourAt(x, row).rgb));
            for (int byte = 4 * 3; byte < kStride; ++byte)
                QCOMPARE(out[std::size_t(row) * kStride + byte], uchar(0x5A));
        }
    }

    // Scaled on the way to RGB, to the size a view draws: every source pixel counts, as in a
    // smooth scale (one of every two columns taken alone would show them black or white), and
    // what lies left of a boundary stays left of it at any ratio.
    void scalesSmoothlyToTheSizeAsked_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::newRow("half, the usual tile") << QSize(320, 240) << QSize(160, 120);
        QTest::newRow("the own picture's inset") << QSize(320, 240) << QSize(64, 48);
        QTest::newRow("an odd ratio and size") << QSize(320, 240) << QSize(107, 81);
        QTest::newRow("an odd decoder size") << QSize(321, 241) << QSize(160, 120);
    }

    void scalesSmoothlyToTheSizeAsked()
    {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        // The left half: columns of black and white in turn; the right half: red.
        const int half = from.width() / 4 * 2;
        const int chromaWidth = (from.width() + 1) / 2;
        const int chromaHeight = (from.height() + 1) / 2;
        std::vector<uchar> y(std::size_t(from.width()) * from.height());
        std::vector<uchar> u(std::size_t(chromaWidth) * chromaHeight);
        std::vector<uchar> v(u.size());
        for (int row = 0; row < from.height(); ++row) {
            for (int column = 0; column < from.width(); ++column)
                y[std::size_t(row) * from.width() + column] = column >= half ? 81 : column % 2 ? 235 : 16;
        }
        for (int row = 0; row < chromaHeight; ++row) {
            for (int column = 0; column < chromaWidth; ++column) {
                u[std::size_t(row) * chromaWidth + column] = column * 2 >= half ? 90 : 128;
                v[std::size_t(row) * chromaWidth + column] = column * 2 >= half ? 240 : 128;
            }
        }
        const VideoPicture::I420 picture{from, y.data(), from.width(), u.data(), chromaWidth, v.data(), chromaWidth};

        const QImage image = VideoPicture::toImage(picture, to);
        QCOMPARE(image.size(), to);
        QCOMPARE(image.format(), QImage::Format_RGB32);
        // Away from the boundary and the edges, where the filter reaches across.
        const int boundary = half * to.width() / from.width();
        for (int row = 2; row < to.height() - 2; ++row) {
            for (int column = 2; column < to.width() - 2; ++column) {
                if (std::abs(column - boundary) < 3)
                    continue;
                const QColor shown = image.pixelColor(column, row);
                const bool grey = shown.red() > 90 && shown.red() < 165
                    && std::abs(shown.red() - shown.green()) <= kTolerance
                    && std::abs(shown.red() - shown.blue()) <= kTolerance;
                if (column < boundary ? !grey : !near(shown, QColor(255, 0, 0)))
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3, not %4")
                                         .arg(column)
                                         .arg(row)
                                         .arg(describe(shown), QLatin1String(column < boundary ? "grey" : "red"))));
            }
        }
    }

    // Asked for its own size, or none, a picture is converted as it is.
    void anUnscaledPictureIsConvertedAsItIs()
    {
        const Picture picture(QSize(6, 4), 2);
        for (const QSize size : {QSize(), QSize(6, 4)}) {
            const QImage image = VideoPicture::toImage(picture.planes, size);
            QCOMPARE(image.size(), QSize(6, 4));
            QVERIFY(near(image.pixelColor(5, 3), picture.colourAt(5, 3).rgb));
        }
    }

    void anEmptyPictureIsANullImage()
    {
        QVERIFY(VideoPicture::toImage({}).isNull());
        const uchar byte = 16;
        QVERIFY(VideoPicture::toImage({QSize(0, 4), &byte, 1, &byte, 1, &byte, 1}).isNull());
    }
};

QTEST_GUILESS_MAIN(tst_VideoPicture)
#include "tst_VideoPicture.moc"
