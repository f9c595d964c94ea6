import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle

// A small panel of three actions on a message. It only tells which one was chosen: whoever shows
// it places it, hides it and acts.
Item {
    id: chatSingleMenu

    property int main_width: 120

    signal reply
    signal forward
    signal deleteMessage

    function getIconForTitle(aTitle) {
        switch (aTitle) {
        case "Reply":
            return TLStyle.TLIcons.reply
        case "Forward":
            return TLStyle.TLIcons.forward
        case "Delete":
            return TLStyle.TLIcons.deleteIcon
        default:
            return ""
        }
    }
    function choose(aTitle) {
        if (aTitle === "Reply")
            reply()
        else if (aTitle === "Forward")
            forward()
        else if (aTitle === "Delete")
            deleteMessage()
    }

    DropShadow {
        objectName: "menuShadow"
        anchors.fill: container
        source: container
        horizontalOffset: 1
        verticalOffset: 1
        radius: 1.0
        color: ThemeManager.alternateBackground
    }

    Rectangle {
        id: container
        objectName: "container"
        width: chatSingleMenu.main_width
        height: customList.implicitHeight + 12
        radius: 6
        color: "#00000000"

        Rectangle {
            objectName: "menuBackground"
            anchors.fill: parent
            radius: parent.radius
            color: ThemeManager.background
            opacity: 0.5
        }

        ColumnLayout {
            id: customList
            objectName: "customList"
            anchors.fill: parent
            spacing: 0

            Repeater {
                model: [
                    { title: "Reply", barColor: "gray" },
                    { title: "Forward", barColor: "gray" },
                    { title: "Delete", barColor: "red" }
                ]

                Rectangle {
                    id: main
                    objectName: "menuRow" + modelData.title
                    Layout.preferredWidth: chatSingleMenu.main_width - 4
                    Layout.leftMargin: 2
                    Layout.preferredHeight: rowContainer.implicitHeight
                    color: "transparent"

                    Rectangle {
                        id: shadow
                        objectName: "shadow"
                        anchors.fill: parent
                        color: ThemeManager.alternateBackground
                        radius: 3
                        opacity: 0
                    }
                    MouseArea {
                        objectName: "rowMouseArea"
                        anchors.fill: parent
                        hoverEnabled: true
                        onEntered: shadow.opacity = 0.6
                        onExited: shadow.opacity = 0
                        onClicked: chatSingleMenu.choose(modelData.title)
                    }
                    RowLayout {
                        id: rowContainer
                        objectName: "rowContainer"
                        anchors.left: parent.left
                        anchors.leftMargin: 5
                        anchors.verticalCenter: parent.verticalCenter

                        Rectangle {
                            Layout.preferredWidth: 20
                            Layout.preferredHeight: 20
                            Layout.rightMargin: 5
                            color: "transparent"

                            Image {
                                objectName: "rowIcon"
                                anchors.fill: parent
                                source: chatSingleMenu.getIconForTitle(modelData.title)
                                sourceSize.width: 20
                                sourceSize.height: 20
                            }
                        }
                        Rectangle {
                            objectName: "rowBar"
                            Layout.preferredWidth: 1
                            Layout.preferredHeight: 28
                            radius: 2
                            color: modelData.barColor
                        }
                        Text {
                            objectName: "rowTitle"
                            text: modelData.title
                            font.bold: true
                            color: ThemeManager.foreground
                        }
                    }
                }
            }
        }
    }
}
