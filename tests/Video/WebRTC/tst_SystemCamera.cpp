// The capture caps asked of a real camera for the chosen mode.

#include "Video/WebRTC/SystemCamera.h"

#include <QCameraDevice>
#include <QTest>

class SystemCameraTest : public QObject {
    Q_OBJECT

private slots:
    void capsFor_data()
    {
        QTest::addColumn<QString>("pixelFormat");
        QTest::addColumn<double>("minFrameRate");
        QTest::addColumn<int>("frameRate");
        QTest::addColumn<QString>("caps");

        QTest::newRow("packed YUV at a rate the mode holds")
            << "YUYV" << 5.0 << 15 << "video/x-raw,format=YUY2,width=640,height=480,framerate=15/1";
        QTest::newRow("a mode that cannot go as slow leaves the rate to a later stage")
            << "YUYV" << 30.0 << 15 << "video/x-raw,format=YUY2,width=640,height=480";
        QTest::newRow("motion JPEG is decoded") << "MJPG" << 15.0 << 15
                                                << "image/jpeg,width=640,height=480,framerate=15/1 ! jpegdec";
        QTest::newRow("planar formats keep their name") << "NV12" << 1.0 << 7
                                                        << "video/x-raw,format=NV12,width=640,height=480,framerate=7/1";
        QTest::newRow("other raw formats are left to negotiation")
            << "other" << 1.0 << 15 << "video/x-raw,width=640,height=480,framerate=15/1";
    }
    void capsFor()
    {
        QFETCH(QString, pixelFormat);
        QFETCH(double, minFrameRate);
        QFETCH(int, frameRate);
        QFETCH(QString, caps);
        const CameraFormat format{QSize(640, 480), pixelFormat, {30.0}};
        QCOMPARE(SystemCamera::capsFor(format, minFrameRate, frameRate), caps);
    }

    void aDeviceWithoutModesIsNoCamera()
    {
        QCOMPARE(SystemCamera::sourceDescription(QCameraDevice()), std::nullopt);
    }
};

QTEST_MAIN(SystemCameraTest)
#include "tst_SystemCamera.moc"
