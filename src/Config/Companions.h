#pragma once

#include <QString>
#include <QStringList>

// The programs the executable starts only when they are first needed: the web-app window's
// and the video program. In a build tree they sit beside the executable; installed, in the
// folder the build names relative to the executable's own, so an install under any prefix
// finds them.
class Companions {
public:
    // The web-app window's program.
    static QString webWindowProgram();
    // The camera and peer-link program (GStreamer).
    static QString videoProgram();

    // The first of `candidates` that exists, or empty.
    static QString firstExisting(const QStringList &candidates);
    // Where a companion of this file name may be: beside the executable, then in
    // `installedFolder` relative to it.
    static QStringList candidates(const QString &fileName, const QString &installedFolder);
};
