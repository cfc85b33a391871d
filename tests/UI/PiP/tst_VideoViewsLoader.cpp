#include "UI/QmlTypes/QmlTypes.h"
#include "UI/PiP/VideoViewsLoader.h"

#include "support/LogCapture.h"
#include "support/TestBuild.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryFile>
#include <QTest>

namespace {

// Whether QML can make a live-video type, as the video panel's view does.
bool makes(const QByteArray &type)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Wendelbrook.Models\n" + type + " {}\n", QUrl(QStringLiteral("qrc:/T.qml")));
    std::unique_ptr<QObject> made(component.isReady() ? component.create() : nullptr);
    return made != nullptr;
}

} // namespace

class TestVideoViewsLoader : public QObject {
    Q_OBJECT
private slots:
    // The types are registered once, from the module the build made; a module that is not
    // there or not a module registers nothing and says so. In this order: the registration
    // is the process's own, for the rest of its run.
    void registersFromTheModuleOnce()
    {
        QmlTypes::registerAll();
        QTemporaryFile notAModule;
        QVERIFY(notAModule.open());
        notAModule.write("not a shared object");
        notAModule.close();
        {
            LogCapture capture;
            QVERIFY(!VideoViewsLoader::ensureRegistered(QString()));
            QVERIFY(!VideoViewsLoader::ensureRegistered(notAModule.fileName()));
            QCOMPARE(capture.texts(QStringLiteral("pip"), Logger::LogLevel::Error),
                     (QStringList{QStringLiteral("The video views module is not installed"),
                                  QStringLiteral("The video views module did not load: <private>")}));
        }
        QVERIFY(!VideoViewsLoader::isRegistered());
        QVERIFY(!makes("VideoFramePainter"));

        QVERIFY(VideoViewsLoader::ensureRegistered(TestBuild::path(WENDELBROOK_VIDEO_VIEWS_MODULE_PATH)));
        QVERIFY(VideoViewsLoader::isRegistered());
        QVERIFY(makes("VideoFramePainter"));
        QVERIFY(makes("VideoTrackAttachment"));
        // Registered: no module is looked for again.
        QVERIFY(VideoViewsLoader::ensureRegistered(QString()));
    }
};

QTEST_MAIN(TestVideoViewsLoader)
#include "tst_VideoViewsLoader.moc"
