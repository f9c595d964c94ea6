import QtQuick
import QtQuick.Controls
import "../TLStyle" as TLStyle

// The menu of one message of the list: its user names the items to show, the row and tag it is
// about, and carries out the action whose signal it emits. Hidden items take no room, so the menu
// is as tall as its visible items, always in the same order.
TLStyle.TLMenu {
    id: menu

    property var items: []
    property int index: -1
    property string tag: ""
    // The attachment's sender (the row's "peer"), set with the attachment kinds.
    property int dbid: -1
    property bool fileAvailable: false
    property int mHeight: 0

    signal openAction
    signal replyAction
    signal forwardAction
    signal copyAction
    signal selectAction
    signal deleteAction

    function shows(aKey) {
        return items ? items.indexOf(aKey) >= 0 : false
    }
    function collapseHidden() {
        if (mHeight === 0)
            return
        const entries = [[menuItemOpenFile, "open"], [menuItemReply, "reply"], [menuItemForward, "forward"],
                         [menuItemCopy, "copy"], [menuItemSelect, "select"], [menuItemDelete, "delete"]]
        for (const entry of entries)
            entry[0].height = shows(entry[1]) ? mHeight : 0
        // The list does not hear of a hidden item's new height by itself.
        if (contentItem)
            contentItem.forceLayout()
    }

    implicitWidth: 170
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    onItemsChanged: collapseHidden()
    Component.onCompleted: {
        mHeight = menuItemReply.height
        collapseHidden()
    }

    TLStyle.TLMenuItem {
        id: menuItemOpenFile
        objectName: "menuItemOpenFile"
        text: qsTr("Open in explorer")
        mIconPath: TLStyle.TLIcons.folder
        visible: menu.shows("open")
        enabled: menu.fileAvailable
        onTriggered: menu.openAction()
    }
    TLStyle.TLMenuItem {
        id: menuItemReply
        objectName: "menuItemReply"
        text: qsTr("Reply")
        mIconPath: TLStyle.TLIcons.reply
        visible: menu.shows("reply")
        onTriggered: menu.replyAction()
    }
    TLStyle.TLMenuItem {
        id: menuItemForward
        objectName: "menuItemForward"
        text: qsTr("Forward")
        mIconPath: TLStyle.TLIcons.forward
        visible: menu.shows("forward")
        onTriggered: menu.forwardAction()
    }
    TLStyle.TLMenuItem {
        id: menuItemCopy
        objectName: "menuItemCopy"
        text: qsTr("Copy")
        mIconPath: TLStyle.TLIcons.copy
        visible: menu.shows("copy")
        onTriggered: menu.copyAction()
    }
    TLStyle.TLMenuItem {
        id: menuItemSelect
        objectName: "menuItemSelect"
        text: qsTr("Select")
        mIconPath: TLStyle.TLIcons.select
        visible: menu.shows("select")
        onTriggered: menu.selectAction()
    }
    TLStyle.TLMenuItem {
        id: menuItemDelete
        objectName: "menuItemDelete"
        text: qsTr("Delete")
        mIconPath: TLStyle.TLIcons.deleteIcon
        visible: menu.shows("delete")
        onTriggered: menu.deleteAction()
    }
}
