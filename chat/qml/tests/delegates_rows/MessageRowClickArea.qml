import QtQuick

// The row click area of a message delegate: the whole row below the date header, both buttons.
// A right click reports the row's selection (the list opens the message menu); any other click
// reports false (the list's selection step).
MouseArea {
    // The delegate: it declares itemClicked(index, rightButton, selected) and selected.
    required property Item row
    // The date header above the row, when the row has one made.
    property Item header: null
    property int rowIndex: -1

    // (Two bindings in every row rather than four.)
    anchors.fill: parent
    anchors.topMargin: header ? header.y + header.height : 0
    acceptedButtons: Qt.LeftButton | Qt.RightButton
    onClicked: (aMouse) => {
        if (aMouse.button === Qt.RightButton)
            row.itemClicked(rowIndex, true, row.selected)
        else
            row.itemClicked(rowIndex, false, false)
    }
}
