import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle

// The square tab button of the side bar and the tool bars: its icon (or an avatar) and the
// unread counter in its top right corner. Made on the bare tab button: every item it draws is
// its own, and the style's tab button would only add bindings for a label and a frame it never
// shows. The style's paddings are kept (they place the counter).
T.TabButton {
    id: tabButton

    property int mCounterValue: 0
    property bool avatar: false
    property string initial: "XX"
    property color colorAvatar: "#d2d200"

    implicitWidth: 50
    implicitHeight: 50
    padding: 2
    horizontalPadding: 4
    hoverEnabled: true

    // The side bar's tabs show only their icons: the accessible name is their tool tip. It is
    // bound on the first hover: few tabs are hovered, and the attached tool tip and its bindings
    // would cost every tab at creation.
    onHoveredChanged: {
        if (hovered && ToolTip.timeout !== 3000) {
            ToolTip.delay = 800
            ToolTip.timeout = 3000
            ToolTip.text = Qt.binding(() => tabButton.Accessible.name)
            ToolTip.visible = Qt.binding(() => tabButton.hovered && tabButton.Accessible.name !== ""
                                               && !tabButton.avatar)
        }
    }

    background: Rectangle {
        objectName: "background"
        radius: 5
        color: tabButton.checked || tabButton.hovered ? ThemeManager.buttonTabHover : "transparent"
    }

    // The frame of a focus that came by the keyboard, the avatar and the counter are made when
    // they first show, and kept then: few tabs are reached by the keyboard, the side bar's tabs
    // show icons, and most tabs have nothing to count. Their documents are named by address, so
    // that a tab makes no component for parts it never shows. The frame lies over the content,
    // as the control's last child; the avatar under the icon and the counter.
    property Item focusFrame: null
    property Item avatarItem: null
    property Item counterBadge: null

    function makePart(aFile, aParent) {
        return TLStyle.TLUtility.makePart(Qt.resolvedUrl(aFile), aParent, { "tab": tabButton })
    }
    function makeParts() {
        if (visualFocus && !focusFrame)
            focusFrame = makePart("TLTabFocusFrame.qml", tabButton)
        if (avatar && !avatarItem)
            avatarItem = makePart("TLTabAvatar.qml", content)
        if (mCounterValue !== 0 && !counterBadge)
            counterBadge = makePart("TLTabCounter.qml", content)
    }
    onVisualFocusChanged: makeParts()
    onAvatarChanged: makeParts()
    onMCounterValueChanged: makeParts()
    Component.onCompleted: {
        if (visualFocus || avatar || mCounterValue !== 0)
            makeParts()
    }

    contentItem: Item {
        id: content
        objectName: "content"

        Image {
            objectName: "icon"
            visible: !tabButton.avatar
            anchors.centerIn: parent
            source: tabButton.icon.source
            sourceSize.width: tabButton.width * 0.55
        }
    }
}
