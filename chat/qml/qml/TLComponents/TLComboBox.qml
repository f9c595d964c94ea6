import QtQuick
import QtQuick.Controls.Basic
import velkora.themeManager 1.0

// A drop-down list: a right-aligned value, no arrow, and a rounded pop-up against the control's
// right edge. It learns the widest entry text shown and never shrinks.
ComboBox {
    id: comboBox

    property real mContentWidth: 80
    property real mBgRadius: 5
    property color mBgColor: "transparent"
    property color mAccentColor: ThemeManager.accent
    property alias mPopupBgColor: popupBackground.color

    implicitWidth: mContentWidth
    implicitHeight: 30
    font.pixelSize: 14
    textRole: "key"
    model: ListModel {
        ListElement {
            key: "Item_0"
            value: "Item_0 value"
        }
        ListElement {
            key: "Item_1"
            value: "Item_1 value"
        }
        ListElement {
            key: "Item_2"
            value: "Item_2 value"
        }
    }

    indicator: Item {}

    contentItem: Text {
        objectName: "valueText"
        leftPadding: 0
        rightPadding: comboBox.indicator.width + comboBox.spacing
        text: comboBox.displayText
        font: comboBox.font
        // Fixed greys, not theme colours.
        color: comboBox.pressed ? "#8f8f8f" : "#afafaf"
        horizontalAlignment: Text.AlignRight
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: comboBox.mBgRadius
        color: comboBox.mBgColor
    }

    delegate: ItemDelegate {
        id: delegate
        required property var model
        required property int index
        property int mMargins: 5
        objectName: "entry" + index
        highlighted: comboBox.highlightedIndex === index

        contentItem: Text {
            objectName: "entryText"
            anchors.fill: parent
            anchors.leftMargin: 2 * delegate.mMargins
            anchors.rightMargin: 2 * delegate.mMargins
            text: delegate.model[comboBox.textRole]
            font: comboBox.font
            color: delegate.index === comboBox.currentIndex ? ThemeManager.secondaryForeground : ThemeManager.foreground
            horizontalAlignment: Text.AlignRight
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            Component.onCompleted: {
                if (contentWidth > comboBox.mContentWidth)
                    comboBox.mContentWidth = contentWidth
            }
        }
        background: Rectangle {
            id: itemBackground
            objectName: "highlight"
            anchors.fill: parent
            anchors.margins: delegate.mMargins
            radius: 5
            antialiasing: true
            color: !delegate.highlighted ? "transparent"
                                         : delegate.index === comboBox.currentIndex
                                           ? Qt.rgba(comboBox.mAccentColor.r, comboBox.mAccentColor.g,
                                                     comboBox.mAccentColor.b, 0.8)
                                           : comboBox.mAccentColor
        }
        Component.onCompleted: {
            anchors.left = parent.left
            anchors.right = parent.right
        }
    }

    popup: Popup {
        id: optionsPopup
        objectName: "popup"
        x: comboBox.width - width
        y: comboBox.y
        width: comboBox.mContentWidth + 30
        height: optionsList.implicitHeight + 2
        padding: 1

        contentItem: ListView {
            id: optionsList
            objectName: "list"
            implicitWidth: contentWidth
            implicitHeight: Math.min(contentHeight, 250)
            clip: true
            model: optionsPopup.visible ? comboBox.delegateModel : null
            currentIndex: comboBox.highlightedIndex
        }

        background: Rectangle {
            id: popupBackground
            objectName: "popupBackground"
            property color sFgColor: ThemeManager.foreground
            radius: 5
            antialiasing: true
            color: ThemeManager.background
            border.width: 0.5
            border.color: Qt.rgba(sFgColor.r, sFgColor.g, sFgColor.b, 0.1)
        }
    }
}
