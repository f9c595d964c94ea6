import QtQuick

// The picker's search field. Its drawing comes with the picker's view; this form carries the
// field's interface.
MouseArea {
    id: search

    property alias color: field.color
    property alias textColor: input.color
    property alias text: input.text
    property string theme: "light"
    property string borderColor: "transparent"
    property string hoverColor: "transparent"
    property string placeholder: "Search"

    Rectangle {
        id: field
        anchors.fill: parent
        radius: height / 2

        TextInput {
            id: input
            anchors.fill: parent
        }
    }
}
