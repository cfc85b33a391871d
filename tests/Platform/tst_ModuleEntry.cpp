#include "Platform/ModuleEntry.h"

#include "support/LogCapture.h"
#include "support/TestBuild.h"

#include <QLibrary>
#include <QTemporaryFile>
#include <QTest>

namespace {

// The build of the libraries running, as the module of that build says it: the test program
// may be compiled in another build than the libraries it runs against (support/TestBuild.h).
QString runningBuild()
{
    QLibrary own(TestBuild::path(TEST_MODULE_OWN_BUILD_PATH));
    using BuildId = const char *(*)();
    const auto buildId = reinterpret_cast<BuildId>(own.resolve(ModuleEntry::kBuildIdSymbol));
    return buildId ? QString::fromUtf8(buildId()) : QString();
}

} // namespace

class TestModuleEntry : public QObject {
    Q_OBJECT
private slots:
    // Only a module of the executable's own build is used; every other one is refused with
    // the reason in the log.
    void resolvesOnlyAModuleOfThisBuild_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("resolves");
        QTest::addColumn<QString>("logged");
        QTest::newRow("this build") << TestBuild::path(TEST_MODULE_OWN_BUILD_PATH) << true << QString();
        QTest::newRow("another build")
            << TestBuild::path(TEST_MODULE_OTHER_BUILD_PATH) << false
            << QStringLiteral("The test module is from another build (0.9.0-1-0123456789abcdef, this is %1) and was not loaded")
                   .arg(runningBuild());
        QTest::newRow("no build named")
            << TestBuild::path(TEST_MODULE_NO_BUILD_PATH) << false
            << QStringLiteral("The test module is from another build (none, this is %1) and was not loaded")
                   .arg(runningBuild());
        QTest::newRow("not installed") << QString() << false << QStringLiteral("The test module is not installed");
    }
    void resolvesOnlyAModuleOfThisBuild()
    {
        QFETCH(QString, path);
        QFETCH(bool, resolves);
        QFETCH(QString, logged);
        LogCapture capture;
        using Answer = int (*)();
        const auto answer = reinterpret_cast<Answer>(ModuleEntry::resolve(
            path, "wendelbrook_test_module_answer", QStringLiteral("modules"), QStringLiteral("test module")));
        QCOMPARE(answer != nullptr, resolves);
        if (answer)
            QCOMPARE(answer(), 42);
        QCOMPARE(capture.texts(QStringLiteral("modules"), Logger::LogLevel::Error),
                 logged.isEmpty() ? QStringList() : QStringList{logged});
    }

    // A file that is no module, or a module without the function, says why privately.
    void aFileThatDoesNotLoadIsReportedPrivately()
    {
        QTemporaryFile notAModule;
        QVERIFY(notAModule.open());
        notAModule.write("not a shared object");
        notAModule.close();
        LogCapture capture;
        QVERIFY(!ModuleEntry::resolve(notAModule.fileName(), "wendelbrook_test_module_answer", QStringLiteral("modules"),
                                      QStringLiteral("test module")));
        QVERIFY(!ModuleEntry::resolve(TestBuild::path(TEST_MODULE_OWN_BUILD_PATH), "no_such_function",
                                      QStringLiteral("modules"), QStringLiteral("test module")));
        QCOMPARE(capture.texts(QStringLiteral("modules"), Logger::LogLevel::Error),
                 (QStringList{QStringLiteral("The test module did not load: <private>"),
                              QStringLiteral("The test module did not load: <private>")}));
    }
};

QTEST_GUILESS_MAIN(TestModuleEntry)
#include "tst_ModuleEntry.moc"
