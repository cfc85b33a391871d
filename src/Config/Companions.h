#pragma once

#include <QString>
#include <QStringList>

// The files the executable starts or loads only when they are first needed: the web-app
// window's program, the video module and the video views module. In a build tree they sit beside the executable;
// installed, in folders the build names relative to the executable's own, so an install
// under any prefix finds them.
class Companions {
public:
    // The web-app window's program.
    static QString webWindowProgram();
    // The camera and peer-link module (GStreamer).
    static QString videoModule();

    // The first of `candidates` that exists, or empty.
    static QString firstExisting(const QStringList &candidates);
    // Where a companion of this file name may be: beside the executable, then in
    // `installedFolder` relative to it.
    static QStringList candidates(const QString &fileName, const QString &installedFolder);
};
