import QtQuick

// One live video track (a VideoTrackRef), optionally mirrored; takes no clicks.
// (Placeholder: shows nothing yet.)
Item {
    id: root
    property QtObject track
    property bool mirrored
}
