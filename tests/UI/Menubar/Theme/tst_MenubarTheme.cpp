#include "UI/Menubar/Theme/MenubarTheme.h"
#include "UI/Theme/AppTheme.h"
#include "UI/Theme/FontRegistration.h"

#include "support/LogCapture.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QtGui/private/qfont_p.h>
#include <QtGui/private/qfontengine_p.h>

#include <algorithm>
#include <cmath>

class TestMenubarTheme : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The packaged fonts, straight from the source tree.
        const QString resources = qEnvironmentVariable("WENDELBROOK_TEST_RESOURCES");
        if (resources.isEmpty())
            QSKIP("WENDELBROOK_TEST_RESOURCES is not set (run through ctest)");
        LogCapture capture;
        FontRegistration::registerFonts(
            FontRegistration::fontsURL(QDir(resources + QStringLiteral("/WendelbrookMac_WendelbrookMac.bundle"))));
        QCOMPARE(capture.lines().size(), size_t(0));
    }

    void coloursAreChosenWhenRead()
    {
        AppTheme::setCurrent(AppTheme(true));
        QCOMPARE(MenubarTheme::background(), QColor::fromRgb(0x221F1A));
        QCOMPARE(MenubarTheme::accentText(), QColor::fromRgb(0x34B2A4));
        QCOMPARE(MenubarTheme::warningText(), QColor::fromRgb(0xD4872B));
        AppTheme::setCurrent(AppTheme(false));
        QCOMPARE(MenubarTheme::background(), QColor::fromRgb(0xFFFFFF));
        QCOMPARE(MenubarTheme::accentText(), QColor::fromRgb(0x0F766E));
        QCOMPARE(MenubarTheme::warningText(), QColor::fromRgb(0xB45309));
        // Colours shared by both appearances, and the always-light preferences window.
        for (bool dark : {true, false}) {
            AppTheme::setCurrent(AppTheme(dark));
            QCOMPARE(MenubarTheme::border(), QColor::fromRgb(0xE8E5E0));
            QCOMPARE(MenubarTheme::accentFill(), QColor::fromRgb(0x0F766E));
            QCOMPARE(MenubarTheme::settingsBackground(), QColor::fromRgb(0xF5F4F1));
            QCOMPARE(MenubarTheme::settingsAccentText(), MenubarTheme::accentFill());
        }
    }

    void trayBreakFollowsTheSurfaceNotTheTheme()
    {
        AppTheme::setCurrent(AppTheme(false));
        QCOMPARE(MenubarTheme::trayBreak(true), QColor::fromRgb(0xD4872B));
        AppTheme::setCurrent(AppTheme(true));
        QCOMPARE(MenubarTheme::trayBreak(false), QColor::fromRgb(0xB45309));
    }

    void familyName_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("family");
        QTest::newRow("display face") << "'Source Serif 4', serif"
                                      << "Source Serif 4 Variable";
        QTest::newRow("double quotes") << "\"Instrument Sans\", sans-serif"
                                       << "Instrument Sans";
        QTest::newRow("no comma") << "  JetBrains Mono \n"
                                  << "JetBrains Mono";
        QTest::newRow("empty first pieces") << ",, 'Inter' ,serif"
                                            << "Inter";
        QTest::newRow("only commas") << " , , "
                                     << "";
        QTest::newRow("quotes inside spaces") << " ' Source Serif 4 ' "
                                              << " Source Serif 4 ";
        QTest::newRow("name only close to the display face") << "Source Serif 4 Text"
                                                             << "Source Serif 4 Text";
    }

    void familyName()
    {
        QFETCH(QString, list);
        QFETCH(QString, family);
        QCOMPARE(MenubarTheme::familyName(list), family);
    }

    void cssWeights_data()
    {
        QTest::addColumn<int>("css");
        QTest::addColumn<int>("weight");
        QTest::newRow("100") << 100 << int(QFont::Normal);
        QTest::newRow("300") << 300 << int(QFont::Light);
        QTest::newRow("400") << 400 << int(QFont::Normal);
        QTest::newRow("500") << 500 << int(QFont::Medium);
        QTest::newRow("600") << 600 << int(QFont::DemiBold);
        QTest::newRow("700") << 700 << int(QFont::Bold);
        QTest::newRow("800") << 800 << int(QFont::Normal);
        QTest::newRow("650") << 650 << int(QFont::Normal);
    }

    void cssWeights()
    {
        QFETCH(int, css);
        QFETCH(int, weight);
        QCOMPARE(int(MenubarTheme::fontWeight(css)), weight);
    }

    // What a view gets is the packaged face itself, not a stand-in.
    void packagedFacesAreWhatTheFontsResolveTo_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("weight");
        QTest::addColumn<bool>("italic");
        QTest::newRow("ui semibold") << MenubarTheme::uiFont(13, 600) << "Instrument Sans" << int(QFont::DemiBold)
                                     << false;
        QTest::newRow("ui regular") << MenubarTheme::uiFont(13, 400) << "Instrument Sans" << int(QFont::Normal)
                                    << false;
        QTest::newRow("mono medium") << MenubarTheme::monoFont(11, 500) << "JetBrains Mono" << int(QFont::Medium)
                                     << false;
        QTest::newRow("display light italic")
            << MenubarTheme::displayFont(22, 300, true) << "Source Serif 4" << int(QFont::Light) << true;
        QTest::newRow("display bold") << MenubarTheme::displayFont(22, 700) << "Source Serif 4" << int(QFont::Bold)
                                      << false;
    }

    void packagedFacesAreWhatTheFontsResolveTo()
    {
        QFETCH(QFont, font);
        QFETCH(QString, family);
        QFETCH(int, weight);
        QFETCH(bool, italic);
        const QFontInfo info(font);
        QCOMPARE(info.family(), family);
        QCOMPARE(info.weight(), weight);
        QCOMPARE(info.italic(), italic);
        // A fixed size in logical pixels, whatever the screen's dots per inch.
        QVERIFY(font.pixelSize() > 0);
        QCOMPARE(info.pixelSize(), font.pixelSize());
    }

    // Fonts got ready ahead are matched, and nothing more: a sample shaped and drawn in each
    // face a view might use kept those glyphs, their bitmaps and the faces' tables all day,
    // about 1 MiB for the dropdown, for text that may never show.
    void fontsGotReadyAreMatchedWithNothingDrawn()
    {
        const QList<QFont> fonts{MenubarTheme::uiFont(17, 500), MenubarTheme::displayFont(19, 400, true),
                                 MenubarTheme::monoFont(23, 300)};
        // Matched: Qt's font cache holds an engine for it, which the views' fonts then find
        // (each of these sizes is drawn in no other test).
        const auto matched = [](const QFont &font) {
            const QFontCache::EngineCache &engines = QFontCache::instance()->engineCache;
            return std::any_of(engines.cbegin(), engines.cend(), [&font](const QFontCache::Engine &engine) {
                const QFontDef &def = engine.data->fontDef;
                return def.pixelSize == font.pixelSize() && (def.style != QFont::StyleNormal) == font.italic();
            });
        };
        // An engine makes its HarfBuzz font at the first text it shapes, before any is drawn.
        const auto shapedIn = [](const QFont &font) {
            QFontEngine *engine = QFontPrivate::get(font)->engineForScript(QChar::Script_Common);
            if (engine && engine->type() == QFontEngine::Multi)
                engine = static_cast<QFontEngineMulti *>(engine)->engine(0);
            return engine && engine->font_.get();
        };
        for (const QFont &font : fonts)
            QVERIFY(!matched(font));
        MenubarTheme::prepareFonts(fonts);
        for (const QFont &font : fonts) {
            QVERIFY2(matched(font), qPrintable(font.family()));
            QVERIFY2(!shapedIn(font), qPrintable(font.family()));
        }
        // What a drawing leaves is seen here.
        QImage canvas(64, 32, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        painter.setFont(fonts.first());
        painter.drawText(QPointF(0, 20), QStringLiteral("Ab1"));
        painter.end();
        QVERIFY(shapedIn(fonts.first()));
    }

    void digitRuns_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("runs"); // a digit run as "#d"
        QTest::newRow("time left") << "12:34 left" << QStringList{"#1", "#2", ":", "#3", "#4", " left"};
        QTest::newRow("no digits") << "Away" << QStringList{"Away"};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("version") << "1.0.0 (12)" << QStringList{"#1", ".", "#0", ".", "#0", " (", "#1", "#2", ")"};
        // Only ASCII digits take cells: other scripts' digits are the face's business.
        QTest::newRow("other digits") << QStringLiteral("\u0661\u0662 min")
                                      << QStringList{QStringLiteral("\u0661\u0662 min")};
    }
    void digitRuns()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, runs);
        QStringList actual;
        for (const MenubarTheme::TextRun &run : MenubarTheme::digitRuns(text))
            actual << (run.digit ? QStringLiteral("#") + run.text : run.text);
        QCOMPARE(actual, runs);
    }

    // The UI face's digits differ in width (why they need cells at all); every digit fits
    // its cell, and the cell is a whole number of pixels so columns stay on pixel edges.
    void digitCellHoldsTheWidestDigit()
    {
        const QFont font = MenubarTheme::uiFont(11, 400);
        const QFontMetricsF metrics(font);
        const double cell = MenubarTheme::digitCellWidth(font);
        QCOMPARE(cell, std::ceil(cell));
        double narrowest = cell;
        for (char digit = '0'; digit <= '9'; ++digit) {
            QVERIFY(metrics.horizontalAdvance(QLatin1Char(digit)) <= cell);
            narrowest = std::min(narrowest, metrics.horizontalAdvance(QLatin1Char(digit)));
        }
        QVERIFY2(narrowest < cell - 0.5, "the face now has tabular digits by default: the cells can go");
    }
};

QTEST_MAIN(TestMenubarTheme)
#include "tst_MenubarTheme.moc"
