/*
 * Checks that bundled fonts are found, registered with Qt and complained about in the log when
 * something is wrong. Files are listed from a Fonts folder, then registered all together or one
 * family at a time, and the tests read the outcome from QFontDatabase and from captured log lines.
 * Registered fonts stay for the rest of the process, so the order of the tests matters: the
 * single-family test needs the other packaged families still absent.
 */
#include "Logging/Logger.h"
#include "UI/Theme/FontRegistration.h"

#include <QFile>
#include <QFontDatabase>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString kSampleFont = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");

// Collects the "fonts" log lines as level and text while it lives. The sink holds `this`, so the
// destructor clears it before the list goes away. There is one sink for the process, so two of
// these must not overlap.
struct CapturedLines {
    CapturedLines()
    {
        Logger::shared().systemSink = [this](Logger::LogLevel level, const QString &component, const QString &text) {
            if (component == QLatin1String("fonts"))
                lines.append(Logger::levelText(level) + QLatin1Char(' ') + text);
        };
    }
    ~CapturedLines() { Logger::shared().systemSink = nullptr; }
    QStringList lines;
};

// The build's packaged Fonts folder (ctest says where the resources are).
std::optional<QDir> packagedFonts()
{
    // With the variable unset the path would start at the root, so callers check it first. The
    // result is empty when there is no Fonts folder.
    return FontRegistration::fontsURL(QDir(qEnvironmentVariable("WENDELBROOK_TEST_RESOURCES")
                                           + QStringLiteral("/WendelbrookMac_WendelbrookMac.bundle")));
}

void write(const QString &path, const QByteArray &bytes)
{
    // Creates the parent folders first, since QFile does not, and names such as "sub/c.ttf" need
    // them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
} // namespace

class TestFontRegistration : public QObject {
    Q_OBJECT
private slots:
    // The ending is matched in either case, subfolders are searched, and hidden files and anything
    // inside hidden folders are left out. The files hold just "x", so the listing goes by name and
    // not by content.
    void listsTrueTypeFilesOnlyInPathOrder()
    {
        QTemporaryDir dir;
        for (const char *name :
             {"b.ttf", "a.TTF", "sub/c.ttf", "d.otf", ".hidden.ttf", ".hiddendir/e.ttf", "notes.txt"})
            write(dir.filePath(QString::fromLatin1(name)), "x");
        const QStringList files = FontRegistration::fontURLs(QDir(dir.path()));
        QCOMPARE(files,
                 (QStringList{dir.filePath(QStringLiteral("a.TTF")), dir.filePath(QStringLiteral("b.ttf")),
                              dir.filePath(QStringLiteral("sub/c.ttf"))}));
    }

    void missingFontsFolderIsLoggedOnce()
    {
        CapturedLines captured;
        QTemporaryDir bundle;
        // A bundle without a Fonts folder and no bundle at all end the same way: one error line
        // for each call.
        FontRegistration::registerFonts(FontRegistration::fontsURL(QDir(bundle.path())));
        FontRegistration::registerFonts(FontRegistration::fontsURL(std::nullopt));
        QCOMPARE(captured.lines,
                 (QStringList{QStringLiteral("ERROR Bundled Fonts directory not found"),
                              QStringLiteral("ERROR Bundled Fonts directory not found")}));
    }

    // Before the test that registers every packaged face: this one needs the others absent.
    void aFamilyRegistersOnlyItsOwnFaces()
    {
        if (qEnvironmentVariableIsEmpty("WENDELBROOK_TEST_RESOURCES"))
            QSKIP("WENDELBROOK_TEST_RESOURCES is not set (run through ctest)");
        const std::optional<QDir> fonts = packagedFonts();
        QVERIFY(fonts.has_value());

        CapturedLines captured;
        FontRegistration::registerFamily(fonts, QStringLiteral("JetBrainsMono"));
        FontRegistration::registerFamily(fonts, QStringLiteral("NoSuchFamily"));
        // One line in all: the known family registers silently and only the unknown one is
        // reported.
        QCOMPARE(captured.lines, QStringList{QStringLiteral("ERROR Bundled font family not found: NoSuchFamily")});
        const QStringList families = QFontDatabase::families();
        QVERIFY(families.contains(QStringLiteral("JetBrains Mono")));
        QVERIFY(!families.contains(QStringLiteral("Instrument Sans")));
        QVERIFY(!families.contains(QStringLiteral("Source Serif 4")));
        // Every weight of the family, not only the one asked for first.
        QVERIFY(QFontDatabase::styles(QStringLiteral("JetBrains Mono")).size() >= 5);
    }

    // JetBrains Mono is already registered by the test before when the whole suite runs, so even
    // the first call here may meet known faces. Neither call may log anything.
    void packagedFontsRegisterQuietlyOnceAndAgain()
    {
        if (qEnvironmentVariableIsEmpty("WENDELBROOK_TEST_RESOURCES"))
            QSKIP("WENDELBROOK_TEST_RESOURCES is not set (run through ctest)");
        const std::optional<QDir> fonts = packagedFonts();
        QVERIFY(fonts.has_value());
        // Each family sits in a folder of its own beside its licence.
        const QStringList files = FontRegistration::fontURLs(*fonts);
        // Without this an empty list would pass the licence loop below unnoticed.
        QVERIFY(!files.isEmpty());
        for (const QString &file : files)
            QVERIFY2(QFile::exists(QFileInfo(file).dir().filePath(QStringLiteral("OFL.txt"))), qPrintable(file));

        CapturedLines captured;
        FontRegistration::registerFonts(fonts);
        FontRegistration::registerFonts(fonts);
        QCOMPARE(captured.lines, QStringList{});
        const QStringList families = QFontDatabase::families();
        for (const char *family : {"Instrument Sans", "Source Serif 4", "JetBrains Mono"})
            QVERIFY2(families.contains(QString::fromLatin1(family)), family);
    }

    void damagedFileIsNamedAndOthersStillRegister()
    {
        if (!QFile::exists(kSampleFont))
            QSKIP("no sample TrueType font on this machine");
        QTemporaryDir bundle;
        QVERIFY(QDir(bundle.path()).mkpath(QStringLiteral("Fonts")));
        // Broken sorts before Zeta, so in path order the bad file comes first and must not stop
        // the good one.
        write(bundle.filePath(QStringLiteral("Fonts/Broken.ttf")), "not a font at all");
        QVERIFY(QFile::copy(kSampleFont, bundle.filePath(QStringLiteral("Fonts/Zeta.ttf"))));

        CapturedLines captured;
        const auto fonts = FontRegistration::fontsURL(QDir(bundle.path()));
        QVERIFY(fonts.has_value());
        FontRegistration::registerFonts(fonts);
        QCOMPARE(captured.lines, QStringList{QStringLiteral("ERROR Registration failed for Broken.ttf")});
        // The family name comes from inside the font, not from the file name Zeta.ttf.
        QVERIFY(QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")));

        // A second registration of the same files adds no new line for the good file.
        captured.lines.clear();
        // A failure is not remembered: the damaged file is tried and reported again on each call.
        FontRegistration::registerFonts(fonts);
        QCOMPARE(captured.lines, QStringList{QStringLiteral("ERROR Registration failed for Broken.ttf")});
    }
};

// QFontDatabase needs a running GUI application, which this macro creates.
QTEST_MAIN(TestFontRegistration)
#include "tst_FontRegistration.moc"
