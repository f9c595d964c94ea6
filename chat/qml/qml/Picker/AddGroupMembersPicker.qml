import QtQuick
import QtQuick.Controls
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle

// The pop-up that adds members to a group: its frame, with its title and its close button, over
// the group it is opened for. The contact list and the adding are not in it yet.
Popup {
    id: addGroupMembersPicker

    property int groupDBID: -1
    property string groupName: ""

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 600; easing.type: Easing.OutExpo }
        NumberAnimation {
            property: "y"
            from: addGroupMembersPicker.y + distanceAnimation
            to: addGroupMembersPicker.y
            duration: 400
            easing.type: Easing.OutExpo
        }
    }

    background: Rectangle {
        radius: 8
        color: ThemeManager.alternateBackground
        border.width: 1
        border.color: ThemeManager.border
    }

    Text {
        objectName: "title"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Add members"
        color: ThemeManager.foreground
        font.pixelSize: 15
        font.weight: Font.DemiBold
    }

    TLStyle.Button {
        objectName: "closeButton"
        anchors.top: parent.top
        anchors.right: parent.right
        width: 25
        height: 25
        iconSource: TLStyle.TLIcons.close
        onClicked: addGroupMembersPicker.close()
    }
}
