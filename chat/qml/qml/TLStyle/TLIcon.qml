import QtQuick
import Qt5Compat.GraphicalEffects

// A picture drawn in one colour, loaded at the smaller side of the item unless `size` says else.
Item {
    id: root

    property alias size: picture.sourceSize.height
    property alias source: picture.source
    property alias color: overlay.color

    implicitWidth: 10
    implicitHeight: 10

    Image {
        id: picture
        objectName: "picture"
        visible: false
        anchors.centerIn: parent
        sourceSize.height: Math.min(root.width, root.height)
    }
    ColorOverlay {
        id: overlay
        objectName: "tint"
        anchors.fill: picture
        source: picture
    }
}
