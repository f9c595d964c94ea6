import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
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

        RowLayout {
            anchors.fill: parent
            spacing: 0

            Image {
                id: searchIcon
                objectName: "icon"
                source: TLStyle.TLIcons.magnifyingGlass
                // Half the bar's height, read from the container: the bar is anchored only once
                // complete, and a size read from it would decode the icon at its natural size first.
                sourceSize.height: Math.floor(0.5 * (searchBarContainer.height - 8))
                Layout.leftMargin: 8
                Layout.alignment: Qt.AlignVCenter
            }
            TextField {
                id: searchBarTextfld
                objectName: "field"
                placeholderText: "Search"
                placeholderTextColor: "#848484"
                color: ThemeManager.foreground
                font.pixelSize: 14
                background: null
                // The remaining width, whatever the style's own width of a text field.
                Layout.fillWidth: true
                Layout.preferredWidth: 0
                Layout.alignment: Qt.AlignVCenter
                onTextChanged: searchBarContainer.tlTextChanged(text)
            }
            // The clear button's place; the button is made when there is first a text to clear,
            // and kept then (hidden while the field is empty).
            Item {
                id: clearSlot
                objectName: "clearSlot"
                Layout.preferredWidth: 0.45 * searchBar.height
                Layout.preferredHeight: 0.45 * searchBar.height
                Layout.rightMargin: 5
                Layout.alignment: Qt.AlignVCenter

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
}
