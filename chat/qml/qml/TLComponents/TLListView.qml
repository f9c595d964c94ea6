import QtQuick
import QtQuick.Controls
import velkora.themeManager 1.0

// The interface's lists: a thin themed scroll bar, shown only while the content overflows.
ListView {
    id: listView

    ScrollBar.vertical: ScrollBar {
        id: scrollBar
        objectName: "scrollBar"
        policy: ScrollBar.AlwaysOn
        visible: listView.contentHeight > listView.height

        background: Rectangle {
            color: "transparent"
        }
        contentItem: Rectangle {
            objectName: "handle"
            implicitWidth: 5
            implicitHeight: 100
            radius: width / 2
            color: ThemeManager.secondaryForeground
            opacity: scrollBar.policy === ScrollBar.AlwaysOn || (scrollBar.active && scrollBar.size < 1.0) ? 0.75 : 0

            Behavior on opacity {
                NumberAnimation {
                    duration: 300
                }
            }
        }
    }
}
