#pragma once

#include <QByteArrayList>
#include <QFile>
#include <QString>

// The files this process has mapped (/proc/self/maps): which libraries and plugins it has
// loaded.
namespace MappedFiles {

// What a style of Qt Quick Controls brings: its plugins and the controls' own libraries.
inline const QByteArrayList kControlsStyle{"/QtQuick/Controls/", "libQt6QuickControls2"};

// The path of the first mapped file whose path holds one of `fragments`; empty when none does.
inline QString firstHolding(const QByteArrayList &fragments)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/maps");
    for (const QByteArray &line : maps.readAll().split('\n')) {
        for (const QByteArray &fragment : fragments) {
            if (line.contains(fragment))
                return QString::fromUtf8(line.mid(line.lastIndexOf(' ') + 1));
        }
    }
    return {};
}

inline bool holds(const QByteArray &fragment)
{
    return !firstHolding({fragment}).isEmpty();
}

} // namespace MappedFiles
