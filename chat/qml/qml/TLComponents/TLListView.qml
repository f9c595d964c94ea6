import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import velkora.themeManager 1.0

// The interface's lists: a thin themed scroll bar, shown only while the content overflows.
// The scroll bar's attached property and policies are named through the templates, whose types
// the documents' compiler knows (through the style's module each list looked them up by name).
ListView {
    id: listView

    T.ScrollBar.vertical: ScrollBar {
        id: scrollBar
        objectName: "scrollBar"
        policy: T.ScrollBar.AlwaysOn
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
            opacity: scrollBar.policy === T.ScrollBar.AlwaysOn || (scrollBar.active && scrollBar.size < 1.0) ? 0.75 : 0

            Behavior on opacity {
                NumberAnimation {
                    duration: 300
                }
            }
        }
    }
}
