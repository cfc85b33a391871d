/*
 * Makes the track attachment and the frame painter available to QML under the application's URI,
 * version 1.0, as types that QML itself creates.
 */
#include "UI/PiP/VideoViews/VideoViewTypes.h"

#include "UI/QmlTypes/QmlTypes.h"
#include "UI/PiP/VideoTrackRef.h"
#include "UI/PiP/VideoViews/VideoFramePainter.h"
#include "UI/PiP/VideoViews/VideoTrackAttachment.h"

#include <QtQml>

void VideoViewTypes::registerAll()
{
    qmlRegisterType<VideoTrackAttachment>(QmlTypes::kUri, 1, 0, "VideoTrackAttachment");
    qmlRegisterType<VideoFramePainter>(QmlTypes::kUri, 1, 0, "VideoFramePainter");
}
