#include "Video/WebRTC/SystemCamera.h"

#include "Video/WebRTC/CameraFormatRules.h"

#include <QCameraDevice>
#include <QCameraFormat>
#include <QMediaDevices>
#include <QVideoFrameFormat>

namespace {

// The pixel format that needs neither a decoder nor a costly conversion.
const QString kPreferred = QStringLiteral("YUYV");

QString nameOf(QVideoFrameFormat::PixelFormat format)
{
    switch (format) {
    case QVideoFrameFormat::Format_YUYV: return QStringLiteral("YUYV");
    case QVideoFrameFormat::Format_UYVY: return QStringLiteral("UYVY");
    case QVideoFrameFormat::Format_NV12: return QStringLiteral("NV12");
    case QVideoFrameFormat::Format_YUV420P: return QStringLiteral("I420");
    case QVideoFrameFormat::Format_Jpeg: return QStringLiteral("MJPG");
    default: return QStringLiteral("other");
    }
}

} // namespace

QString SystemCamera::capsFor(const CameraFormat &format, double minFrameRate, int frameRate)
{
    QString caps;
    if (format.pixelFormat == u"MJPG")
        caps = QStringLiteral("image/jpeg");
    else if (format.pixelFormat == u"YUYV")
        caps = QStringLiteral("video/x-raw,format=YUY2");
    else if (format.pixelFormat == u"UYVY" || format.pixelFormat == u"NV12" || format.pixelFormat == u"I420")
        caps = QStringLiteral("video/x-raw,format=") + format.pixelFormat;
    else
        caps = QStringLiteral("video/x-raw");
    caps += QStringLiteral(",width=%1,height=%2").arg(format.size.width()).arg(format.size.height());
    if (minFrameRate <= frameRate)
        caps += QStringLiteral(",framerate=%1/1").arg(frameRate);
    if (format.pixelFormat == u"MJPG")
        caps += QStringLiteral(" ! jpegdec");
    return caps;
}

std::optional<QString> SystemCamera::sourceDescription(const QCameraDevice &device)
{
    const QList<QCameraFormat> modes = device.videoFormats();
    std::vector<CameraFormat> formats;
    for (const QCameraFormat &mode : modes)
        formats.push_back(CameraFormat{mode.resolution(), nameOf(mode.pixelFormat()), {double(mode.maxFrameRate())}});
    const auto chosen = CameraFormatRules::chooseFormat(formats, kPreferred);
    // The device id is the video device's path; one that could break out of the quoted
    // property is no device we open.
    const QString path = QString::fromUtf8(device.id());
    if (!chosen || path.isEmpty() || path.contains(u'"') || path.contains(u'\\'))
        return std::nullopt;
    const CameraFormat &format = formats[*chosen];
    const int rate = CameraFormatRules::frameRate(format.maxFrameRates);
    return QStringLiteral("v4l2src device=\"%1\" ! %2")
        .arg(path, capsFor(format, modes[qsizetype(*chosen)].minFrameRate(), rate));
}

std::optional<QString> SystemCamera::sourceDescription()
{
    QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) {
        const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
        if (inputs.isEmpty())
            return std::nullopt;
        device = inputs.first();
    }
    return sourceDescription(device);
}
