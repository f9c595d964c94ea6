import QtQuick
import QtQuick.Shapes
import velkora.themeManager 1.0

// One row of a settings group: a background whose top and bottom corners are rounded on their
// own, a mouse area for hover and click that hosts the row's content, and a thin separator at the
// bottom of every row that does not close its group. Items declared directly inside a row (not
// through mContentItem) lie above all of it and get no layout from the row.
Item {
    id: settingsItemBase

    property int mTopRadius: 0
    property int mBottomRadius: 0
    property bool mHovered: false
    property bool mHandleMouse: true
    property alias mContentItem: contentHolder.children

    signal clicked

    implicitWidth: 100
    implicitHeight: 35

    // A path rather than a rectangle: the top and bottom corners take radii of their own.
    Shape {
        id: background
        objectName: "background"
        anchors.fill: parent
        antialiasing: true

        readonly property real topRadius: Math.max(0, Math.min(settingsItemBase.mTopRadius, width / 2, height / 2))
        readonly property real bottomRadius: Math.max(0, Math.min(settingsItemBase.mBottomRadius, width / 2,
                                                                  height / 2))
        readonly property color fill: settingsItemBase.mHovered ? ThemeManager.buttonHover : ThemeManager.button

        ShapePath {
            strokeWidth: -1
            fillColor: background.fill
            startX: background.topRadius
            startY: 0
            PathLine { x: background.width - background.topRadius; y: 0 }
            PathArc {
                x: background.width
                y: background.topRadius
                radiusX: background.topRadius
                radiusY: background.topRadius
            }
            PathLine { x: background.width; y: background.height - background.bottomRadius }
            PathArc {
                x: background.width - background.bottomRadius
                y: background.height
                radiusX: background.bottomRadius
                radiusY: background.bottomRadius
            }
            PathLine { x: background.bottomRadius; y: background.height }
            PathArc {
                x: 0
                y: background.height - background.bottomRadius
                radiusX: background.bottomRadius
                radiusY: background.bottomRadius
            }
            PathLine { x: 0; y: background.topRadius }
            PathArc {
                x: background.topRadius
                y: 0
                radiusX: background.topRadius
                radiusY: background.topRadius
            }
        }
    }

    // Turning the row's own handling off must leave the hosted content enabled: an area that is
    // not enabled would disable its children too, so it takes no buttons and no hover instead.
    MouseArea {
        id: mouseArea
        objectName: "mouseArea"
        anchors.fill: parent
        hoverEnabled: settingsItemBase.mHandleMouse
        acceptedButtons: settingsItemBase.mHandleMouse ? Qt.LeftButton : Qt.NoButton
        onContainsMouseChanged: settingsItemBase.mHovered = containsMouse && settingsItemBase.mHandleMouse
        onClicked: settingsItemBase.clicked()

        Item {
            id: contentHolder
            objectName: "contentHolder"
            anchors.fill: parent
        }
    }

    Rectangle {
        id: separator
        objectName: "separator"
        readonly property color foreground: ThemeManager.foreground
        visible: settingsItemBase.mBottomRadius === 0
        height: 0.5
        anchors.left: parent.left
        anchors.leftMargin: 5
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: Qt.rgba(foreground.r, foreground.g, foreground.b, 0.10)
    }
}
