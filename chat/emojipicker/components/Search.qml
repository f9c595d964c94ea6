import QtQuick

// The picker's search field: a rounded field with a magnifier, the text input with its
// placeholder, and a clear button that shows while there is text. Its width follows the header
// with a spring, so the field narrows and widens smoothly as the skin-tone selector unfolds and
// folds.
MouseArea {
    id: search

    property alias color: field.color
    property alias textColor: input.color
    property alias text: input.text
    property string theme: "light"
    property string borderColor: "transparent"
    property string hoverColor: "transparent"
    property string placeholder: "Search"

    onPressed: input.forceActiveFocus()

    Behavior on width {
        SpringAnimation {
            spring: 2
            damping: 0.2
        }
    }

    Rectangle {
        id: field
        objectName: "searchField"
        anchors.fill: parent
        radius: height / 2
        antialiasing: true
        border.width: 1
        border.color: input.activeFocus ? search.borderColor : "transparent"

        Behavior on border.color {
            ColorAnimation {
                duration: 500
            }
        }

        Image {
            id: magnifier
            objectName: "searchIcon"
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            sourceSize.width: 20
            sourceSize.height: 20
            source: search.theme === "light" ? "qrc:/pavokit/EmojiPicker/images/magnifyingglass.light.svg"
                                             : "qrc:/pavokit/EmojiPicker/images/magnifyingglass.dark.svg"
        }

        TextInput {
            id: input
            objectName: "searchInput"
            activeFocusOnTab: true
            anchors.left: magnifier.right
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            width: field.width - 50
            clip: true
            font.pixelSize: 14
            font.weight: 500
            selectByMouse: true

            Text {
                objectName: "searchPlaceholder"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                visible: input.text.length === 0
                text: search.placeholder
                color: input.color
                font: input.font
            }
        }

        Rectangle {
            id: clearButton
            objectName: "searchClear"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 30
            height: 30
            radius: 15
            color: clearArea.containsMouse ? search.hoverColor : "transparent"
            opacity: input.text.length > 0 ? 1 : 0

            Behavior on opacity {
                NumberAnimation {
                    duration: 200
                }
            }

            Image {
                objectName: "searchClearIcon"
                anchors.centerIn: parent
                width: 20
                height: 20
                sourceSize.width: 20
                sourceSize.height: 20
                source: search.theme === "light" ? "qrc:/pavokit/EmojiPicker/images/close.light.svg"
                                                 : "qrc:/pavokit/EmojiPicker/images/close.dark.svg"
            }

            MouseArea {
                id: clearArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: input.text = ""
            }
        }
    }
}
