import QtQuick
import QtQuick.Layouts
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle

// One entry of the attachment and writing-aid menus: an icon and a label, drawn a little smaller
// until the pointer comes over it.
Rectangle {
    id: element

    property string label: ""
    property string source: ""

    signal pickerClicked

    color: "transparent"
    radius: 8
    // Reached by Tab and chosen with Return, Enter or Space as with the pointer; framed while it
    // has the keyboard focus.
    activeFocusOnTab: true
    border.width: activeFocus ? 1 : 0
    border.color: ThemeManager.accent
    Keys.onReturnPressed: element.pickerClicked()
    Keys.onEnterPressed: element.pickerClicked()
    Keys.onSpacePressed: element.pickerClicked()
    Accessible.role: Accessible.Button
    Accessible.name: element.label

    transform: Scale {
        id: elementScale
        objectName: "elementScale"
        origin.x: element.width / 2
        origin.y: element.height / 2
        xScale: 0.98
        yScale: 0.98
    }

    RowLayout {
        id: elementRow
        objectName: "elementRow"
        anchors.fill: parent
        spacing: 0
        opacity: 0.8

        Rectangle {
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            Layout.alignment: Qt.AlignLeft
            Layout.leftMargin: 15
            color: "transparent"

            Image {
                objectName: "elementIcon"
                anchors.fill: parent
                source: element.source
                sourceSize.height: 24
                fillMode: Image.PreserveAspectFit
            }
        }
        Text {
            objectName: "elementLabel"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
            Layout.leftMargin: 15
            text: element.label
            color: ThemeManager.foreground
            font.pixelSize: 14
            verticalAlignment: Text.AlignVCenter
        }
    }

    MouseArea {
        objectName: "elementMouseArea"
        anchors.fill: parent
        hoverEnabled: true
        onEntered: {
            element.color = ThemeManager.buttonHover
            scaleDown.stop()
            scaleUp.start()
            elementRow.opacity = 0.95
        }
        onExited: {
            element.color = "transparent"
            scaleUp.stop()
            scaleDown.start()
            elementRow.opacity = 0.8
        }
        onPressed: elementRow.opacity = 1
        onReleased: elementRow.opacity = 0.95
        onClicked: element.pickerClicked()
    }

    ParallelAnimation {
        id: scaleUp
        objectName: "scaleUp"
        NumberAnimation { target: elementScale; property: "xScale"; from: 0.98; to: 1.0; duration: 100 }
        NumberAnimation { target: elementScale; property: "yScale"; from: 0.98; to: 1.0; duration: 100 }
    }
    ParallelAnimation {
        id: scaleDown
        objectName: "scaleDown"
        NumberAnimation { target: elementScale; property: "xScale"; from: 1.0; to: 0.98; duration: 100 }
        NumberAnimation { target: elementScale; property: "yScale"; from: 1.0; to: 0.98; duration: 100 }
    }
}
