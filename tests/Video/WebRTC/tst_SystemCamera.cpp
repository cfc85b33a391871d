// The machine's camera as the media framework lists it: which device is chosen, the source
// element its device makes, and the capture mode read from the device's own caps. The
// devices are the test plugin's stand-ins (TestCameras.h).

#include "TestCameras.h"
#include "Video/VideoCameraError.h"
#include "Video/WebRTC/SystemCamera.h"

#include <QTest>

#include <gst/gst.h>

class SystemCameraTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestCameras::useOnlyThem();
        QVERIFY(GStreamerRuntime::ensureInitialized());
    }

    void capsFor_data()
    {
        QTest::addColumn<QString>("pixelFormat");
        QTest::addColumn<int>("frameRate"); // 0: the mode cannot give the rate
        QTest::addColumn<QString>("caps");

        QTest::newRow("packed YUV at a rate the mode holds")
            << "YUY2" << 15 << "video/x-raw,format=YUY2,width=640,height=480,framerate=15/1";
        QTest::newRow("a mode that cannot give the rate leaves it to a later stage")
            << "YUY2" << 0 << "video/x-raw,format=YUY2,width=640,height=480";
        QTest::newRow("motion JPEG") << "MJPG" << 15 << "image/jpeg,width=640,height=480,framerate=15/1";
        QTest::newRow("planar formats keep their name")
            << "NV12" << 7 << "video/x-raw,format=NV12,width=640,height=480,framerate=7/1";
        QTest::newRow("an unnamed raw format is left to negotiation")
            << "" << 15 << "video/x-raw,width=640,height=480,framerate=15/1";
    }
    void capsFor()
    {
        QFETCH(QString, pixelFormat);
        QFETCH(int, frameRate);
        QFETCH(QString, caps);
        const CameraFormat format{QSize(640, 480), pixelFormat, {30.0}};
        QCOMPARE(SystemCamera::capsFor(format, frameRate ? std::optional<int>(frameRate) : std::nullopt), caps);
    }

    // What follows the device's element, read from the caps the device reports.
    void modeFor_data()
    {
        QTest::addColumn<QString>("deviceCaps");
        QTest::addColumn<QString>("mode"); // empty: no usable mode

        QTest::newRow("a listed rate the device holds")
            << "video/x-raw,format=YUY2,width=640,height=480,framerate={30/1,15/1}"
            << R"(capsfilter caps="video/x-raw,format=YUY2,width=640,height=480,framerate=15/1")";
        QTest::newRow("a rate the device cannot give is left out")
            << "video/x-raw,format=YUY2,width=640,height=480,framerate={30/1,25/1}"
            << R"(capsfilter caps="video/x-raw,format=YUY2,width=640,height=480")";
        QTest::newRow("the preferred format over a smaller one of another kind")
            << "image/jpeg,width=640,height=480,framerate=30/1;"
               "video/x-raw,format=YUY2,width=1280,height=720,framerate=10/1"
            << R"(capsfilter caps="video/x-raw,format=YUY2,width=1280,height=720,framerate=10/1")";
        QTest::newRow("motion JPEG is decoded")
            << "image/jpeg,width=640,height=480,framerate=[1/1,30/1]"
            << R"(capsfilter caps="image/jpeg,width=640,height=480,framerate=15/1" ! jpegdec)";
        QTest::newRow("sizes in a range give the size links send")
            << "video/x-raw,format=NV12,width=[160,1920],height=[120,1080],framerate=[1/1,60/1]"
            << R"(capsfilter caps="video/x-raw,format=NV12,width=320,height=240,framerate=15/1")";
        QTest::newRow("a range's steps are kept")
            << "video/x-raw,format=NV12,width=[200,1800,200],height=[100,1100,100]"
            << R"(capsfilter caps="video/x-raw,format=NV12,width=400,height=300,framerate=15/1")";
        QTest::newRow("a list of formats offers each")
            << "video/x-raw,format={NV12,YUY2},width=640,height=480"
            << R"(capsfilter caps="video/x-raw,format=YUY2,width=640,height=480,framerate=15/1")";
        QTest::newRow("an unnamed raw format") << "video/x-raw,width=640,height=480,framerate=7/1"
                                               << R"(capsfilter caps="video/x-raw,width=640,height=480,framerate=7/1")";
        QTest::newRow("encoded video and unknown formats are no mode")
            << "video/x-h264,width=640,height=480;video/x-raw,format=\"NOT A FORMAT\",width=640,height=480"
            << "";
        QTest::newRow("frames outside system memory are no mode")
            << "video/x-raw(memory:DMABuf),format=YUY2,width=640,height=480"
            << "";
        QTest::newRow("no size is no mode") << "video/x-raw,format=YUY2"
                                            << "";
    }
    void modeFor()
    {
        QFETCH(QString, deviceCaps);
        QFETCH(QString, mode);
        GstCaps *caps = gst_caps_from_string(deviceCaps.toUtf8().constData());
        QVERIFY(caps);
        const std::optional<QString> chosen = SystemCamera::modeFor(caps);
        gst_caps_unref(caps);
        QCOMPARE(chosen.value_or(QString()), mode);
    }

    // The device the framework lists is opened through its own source element.
    void open_data()
    {
        QTest::addColumn<QByteArray>("cameras");
        QTest::addColumn<QString>("factory"); // empty: no camera
        QTest::addColumn<QString>("device");

        const QByteArray v4l2 = "||video/x-raw,format=YUY2,width=640,height=480,framerate=30/1"
                                "|properties,device.api=v4l2,device.path=";
        QTest::newRow("a V4L2 device is read at its node") << "Webcam" + v4l2 + "/dev/video2"
                                                           << "v4l2src"
                                                           << "/dev/video2";
        QTest::newRow("without a default, the first listed")
            << "Front" + v4l2 + "/dev/video3\nBack" + v4l2 + "/dev/video4"
            << "v4l2src"
            << "/dev/video3";
        QTest::newRow("the one marked default over the first")
            << "Front" + v4l2 + "/dev/video3\nBack" + v4l2 + "/dev/video4,is-default=true"
            << "v4l2src"
            << "/dev/video4";
        QTest::newRow("a live test picture")
            << QByteArray("Picture|videotestsrc is-live=true|video/x-raw,format=I420,width=320,height=240")
            << "videotestsrc"
            << "";
        QTest::newRow("a camera without a usable mode is no camera")
            << QByteArray("Encoder|videotestsrc|video/x-h264,width=640,height=480") << ""
            << "";
        QTest::newRow("no camera at all") << QByteArray() << ""
                                          << "";
    }
    void open()
    {
        QFETCH(QByteArray, cameras);
        QFETCH(QString, factory);
        QFETCH(QString, device);
        TestCameras::list(cameras);
        const std::optional<CaptureSource> source = SystemCamera::open();
        TestCameras::listTheDefault();
        QCOMPARE(source.has_value(), !factory.isEmpty());
        if (!source)
            return;
        QVERIFY(source->element);
        QCOMPARE(QString::fromUtf8(GST_OBJECT_NAME(gst_element_get_factory(source->element.get()))), factory);
        if (!device.isEmpty()) {
            gchar *path = nullptr;
            g_object_get(source->element.get(), "device", &path, nullptr);
            QCOMPARE(QString::fromUtf8(path), device);
            g_free(path);
        }
        QVERIFY2(source->description.startsWith(u"capsfilter caps="), qPrintable(source->description));
    }

    void aDeviceThatMakesNoSourceFailsToStart()
    {
        TestCameras::list("Broken|nosuchsource|video/x-raw,format=YUY2,width=640,height=480");
        try {
            SystemCamera::open();
            TestCameras::listTheDefault();
            QFAIL("opened");
        } catch (const VideoCameraError &error) {
            TestCameras::listTheDefault();
            QCOMPARE(error.cameraCode(), VideoCameraError::Code::StartFailed);
        }
    }
};

QTEST_MAIN(SystemCameraTest)
#include "tst_SystemCamera.moc"
