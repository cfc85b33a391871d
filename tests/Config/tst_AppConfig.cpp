#include "Config/AppConfig.h"
#include "Config/ResourceBundle.h"

#include <QTemporaryDir>
#include <QTest>

class TestAppConfig : public QObject {
    Q_OBJECT
private slots:
    void serverURL_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("expected");
        QTest::newRow("https host") << "https://wendelbrook.com"
                                    << "https://wendelbrook.com";
        QTest::newRow("path and query are dropped") << "https://wendelbrook.com/app?x=1#f"
                                                    << "https://wendelbrook.com";
        QTest::newRow("local service with port") << "http://127.0.0.1:4000"
                                                 << "http://127.0.0.1:4000";
        QTest::newRow("surrounding spaces") << "  https://example.org  "
                                            << "https://example.org";
        QTest::newRow("no scheme") << "wendelbrook.com"
                                   << "file:///";
        QTest::newRow("other scheme") << "ftp://wendelbrook.com"
                                      << "file:///";
        QTest::newRow("no host") << "https://"
                                 << "file:///";
        QTest::newRow("blank") << ""
                               << "file:///";
        QTest::newRow("credentials refused") << "https://user:pw@wendelbrook.com"
                                             << "file:///";
        QTest::newRow("unfilled placeholder") << "{{WENDELBROOK_SERVICE_ORIGIN}}"
                                              << "file:///";
    }
    void serverURL()
    {
        QFETCH(QString, origin);
        QFETCH(QString, expected);
        QCOMPARE(AppConfig::serverURL(origin).toString(), expected);
    }

    void buildFactsFallBackWhenBlank()
    {
        QCOMPARE(AppConfig::textOrDefault(QString(), QStringLiteral("1.0.0")), QStringLiteral("1.0.0"));
        QCOMPARE(AppConfig::textOrDefault(QStringLiteral("  \n"), QStringLiteral("1")), QStringLiteral("1"));
        QCOMPARE(AppConfig::textOrDefault(QStringLiteral("42"), QStringLiteral("1")), QStringLiteral("42"));
        QVERIFY(!AppConfig::version().isEmpty());
        QVERIFY(!AppConfig::buildNumber().isEmpty());
        QCOMPARE(AppConfig::appName(), QStringLiteral("Wendelbrook"));
    }

    void resourceBundleIsFoundInFirstCandidateThatHasIt()
    {
        QTemporaryDir first, second, third;
        QVERIFY(QDir(second.path()).mkpath(ResourceBundle::bundleName()));
        QVERIFY(QDir(third.path()).mkpath(ResourceBundle::bundleName()));
        const auto found =
            ResourceBundle::find({QStringLiteral("/nonexistent/folder"), first.path(), second.path(), third.path()});
        QVERIFY(found.has_value());
        QCOMPARE(found->absolutePath(), QDir(second.path()).filePath(ResourceBundle::bundleName()));
    }

    void resourceBundleMissingEverywhere()
    {
        QTemporaryDir empty;
        QVERIFY(!ResourceBundle::find({empty.path(), QString()}).has_value());
        // A plain file with the bundle's name is not a bundle.
        QFile file(QDir(empty.path()).filePath(ResourceBundle::bundleName()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(!ResourceBundle::find({empty.path()}).has_value());
    }
};

QTEST_GUILESS_MAIN(TestAppConfig)
#include "tst_AppConfig.moc"
