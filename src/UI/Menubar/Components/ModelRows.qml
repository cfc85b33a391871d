import QtQuick

// One delegate per model entry, stacked, for a list that stands in a Qt Quick layout.
// Qt 6.4's layouts keep the children they measured at their last polish and resize them
// at any change of their own size before the next one, children freed meanwhile included.
// A window that is not shown polishes nothing, so a list that changes while its window
// is hidden and a size change after it (a screen switch of the dropdown) would reach rows
// a repeater had already freed. A column forgets a child the moment it goes, and the
// layout around it only ever sees the column. With no rows it is hidden, so the layout
// gives it no spacing, as it gives a bare repeater none.
Column {
    id: rows

    property alias model: repeater.model
    property alias delegate: repeater.delegate
    readonly property alias count: repeater.count

    visible: repeater.count > 0

    Repeater {
        id: repeater
    }
}
