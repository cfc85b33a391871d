#include "UI/PiP/VideoViews/VideoViewTypes.h"

#include "UI/Menubar/Panel/MenubarQmlTypes.h"
#include "UI/PiP/VideoTrackRef.h"
#include "UI/PiP/VideoViews/VideoFramePainter.h"
#include "UI/PiP/VideoViews/VideoTrackAttachment.h"

#include <QtQml>

void VideoViewTypes::registerAll()
{
    qmlRegisterType<VideoTrackAttachment>(MenubarQmlTypes::kUri, 1, 0, "VideoTrackAttachment");
    qmlRegisterType<VideoFramePainter>(MenubarQmlTypes::kUri, 1, 0, "VideoFramePainter");
}
