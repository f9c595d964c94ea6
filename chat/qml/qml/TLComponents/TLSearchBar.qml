import QtQuick
import QtQuick.Controls
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle

// A rounded search field; every change of its text is reported whole, empty texts included.
Rectangle {
    id: searchBarContainer

    property alias text: searchBarTextfld.text

    signal tlTextChanged(string newText)

    implicitWidth: 100
    implicitHeight: 35
    color: "transparent"

    Rectangle {
        id: searchBar
        objectName: "bar"
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        radius: 0.4 * height
        color: ThemeManager.search
        border.width: 0.5
        border.color: ThemeManager.border

        // The frame of a focus that came by the keyboard, made when it first shows and kept then.
        readonly property bool keyboardFocus: searchBarTextfld.activeFocus
                                              && (searchBarTextfld.focusReason === Qt.TabFocusReason
                                                  || searchBarTextfld.focusReason === Qt.BacktabFocusReason
                                                  || searchBarTextfld.focusReason === Qt.ShortcutFocusReason)
        property Item focusFrame: null

        onKeyboardFocusChanged: {
            if (keyboardFocus && !focusFrame)
                focusFrame = focusFrameComponent.createObject(searchBar)
        }

        // Over the row's edge, which the row's items do not reach.
        Component {
            id: focusFrameComponent

            Rectangle {
                objectName: "focusFrame"
                anchors.fill: parent
                visible: searchBar.keyboardFocus
                color: "transparent"
                radius: parent.radius
                border.width: 1
                border.color: ThemeManager.accent
            }
        }

        // The icon, the field and the clear button's place in a row across the bar, each centred
        // on the bar's height, placed on whole pixels by their own bindings: a row layout
        // would cost an attached object per item and a layout pass of its own.
        Image {
            id: searchIcon
            objectName: "icon"
            x: 8
            y: Math.ceil((searchBar.height - height) / 2)
            source: TLStyle.TLIcons.magnifyingGlass
            // Half the bar's height, read from the container: the bar is anchored only once
            // complete, and a size read from it would decode the icon at its natural size first.
            sourceSize.height: Math.floor(0.5 * (searchBarContainer.height - 8))
        }
        TextField {
            id: searchBarTextfld
            objectName: "field"
            // The remaining width between the icon and the clear button's place, whatever the
            // style's own width of a text field; its own height.
            x: searchIcon.x + searchIcon.width
            y: Math.ceil((searchBar.height - height) / 2)
            width: Math.max(0, clearSlot.x - x)
            placeholderText: "Search"
            placeholderTextColor: "#848484"
            color: ThemeManager.foreground
            font.pixelSize: 14
            background: null
            onTextChanged: searchBarContainer.tlTextChanged(text)
        }
        // The clear button's place, 5 from the bar's end; the button is made when there is
        // first a text to clear, and kept then (hidden while the field is empty).
        Item {
            id: clearSlot
            objectName: "clearSlot"
            x: Math.floor(searchBar.width - 5 - width)
            y: Math.ceil((searchBar.height - height) / 2)
            width: 0.45 * searchBar.height
            height: width

            property Item clearButton: null
            readonly property bool hasText: searchBarTextfld.text !== ""

            onHasTextChanged: {
                if (hasText && !clearButton)
                    clearButton = clearComponent.createObject(clearSlot)
            }

            Component {
                id: clearComponent

                TLStyle.Button {
                    objectName: "clear"
                    anchors.fill: parent
                    toolTip: qsTr("Clear the search")
                    // Loaded while there is a text to clear, at the size of its place.
                    iconSource: clearSlot.hasText ? "qrc:/icons/xmark.svg" : ""
                    mTextColor: ThemeManager.secondaryForeground
                    mHoverColor: "transparent"
                    mPressedColor: "transparent"
                    mRadius: Math.floor(width / 2)
                    opacity: clearSlot.hasText ? 1 : 0
                    enabled: clearSlot.hasText

                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: searchBarTextfld.clear()
                    }
                }
            }
        }
    }
}
