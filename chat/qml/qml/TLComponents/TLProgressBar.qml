import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import velkora.themeManager 1.0

// A determinate bar over 0 to 1 with its whole percentage under it. The fill shows (in blue) from
// the first change of the value on.
Item {
    id: root

    property alias value: bar.value

    implicitWidth: 300
    implicitHeight: 25

    ColumnLayout {
        anchors.fill: parent
        spacing: 2

        ProgressBar {
            id: bar
            objectName: "bar"
            property int radius: 3
            property bool animateFill: false

            from: 0
            to: 1
            value: 0
            Layout.fillWidth: true
            Layout.fillHeight: true

            background: Rectangle {
                implicitWidth: bar.width
                implicitHeight: bar.height
                color: "#e0e0e0"
                radius: bar.radius
            }
            contentItem: Item {
                Rectangle {
                    id: fill
                    objectName: "fill"
                    height: bar.height
                    width: 0
                    radius: bar.radius
                    color: "#e0e0e0"

                    Behavior on width {
                        enabled: bar.animateFill
                        NumberAnimation {
                            duration: 200
                            easing.type: Easing.InOutQuad
                        }
                    }
                }
            }

            onValueChanged: {
                fill.color = "#2c82d7"
                fill.width = (value - from) / (to - from) * bar.width
            }
            // A bar laid out after its value came (shown late, resized) fills its new width.
            onWidthChanged: {
                if (value !== from)
                    fill.width = (value - from) / (to - from) * bar.width
            }
        }
        Text {
            objectName: "caption"
            property int progress: root.value * 100
            text: "Progress: " + progress + " %"
            color: ThemeManager.foreground
            font.pixelSize: 12
        }
    }

    Component.onCompleted: {
        findFill().width = 0
        bar.animateFill = true
    }
    function findFill() {
        return bar.contentItem.children[0]
    }
}
