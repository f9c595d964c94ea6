import QtQuick
import velkora.avatarRings 1.0
import velkora.themeManager 1.0
import velkora.zevUtility 1.0
import "../TLStyle" as TLStyle

// The round picture of a contact or a group: a ring in the contact's colours (chosen by its id,
// so a contact always looks the same) around a disc with the initials or the group symbol.
Item {
    id: avatar

    property int dbid: 1
    // The palettes' colours at the id's place, asked one at a time: reading a palette gave every
    // avatar a copy of it (about 0.1 M of the 24 M instructions of the main window's first frame).
    property color avatarColor: ZevUtility.getAvatarColor(dbid)
    property color avatarColorLight: ZevUtility.getAvatarLightColor(dbid)
    property string avatarText: ""
    property int status: -1
    property bool isGroup: true
    property bool removeStatus: false

    implicitWidth: 50
    implicitHeight: 50

    // The parts are the avatar's own children (a holder item would cost every row an item and
    // draw nothing). The ring and the disc as one upright picture, painted once for each set of
    // colours and size.
    AvatarRings {
        objectName: "rings"
        // Sized by the avatar rather than anchored: anchors apply only once the items are
        // complete, and the picture would be made at a passing size first.
        width: avatar.width
        height: avatar.height
        // Ring: a circle filling the item, its two-stop gradient turned by 230 degrees.
        ringStart: avatar.isGroup ? ThemeManager.groupAvatarGradient0 : avatar.avatarColor
        ringEnd: avatar.isGroup ? ThemeManager.groupAvatarGradient1 : avatar.avatarColorLight
        ringOpacity: !avatar.isGroup && avatar.status === 0 && !avatar.removeStatus ? 0.15 : 1
        // Disc: a circle inset by 2, turned by 60 degrees, leaving a ring 2 wide.
        discColor: ThemeManager.avatarCentralColor
    }
    Text {
        objectName: "initials"
        visible: !avatar.isGroup
        anchors.centerIn: avatar
        text: avatar.avatarText
        // Someone not online shows in the quieter text colour, which still reads at 4.5:1 or
        // more on the disc in either theme (a faded foreground did not).
        color: avatar.status === 1 || avatar.removeStatus || avatar.isGroup ? ThemeManager.foreground
                                                                             : ThemeManager.secondaryForeground
        font.family: "monospace"
        font.bold: true
        font.pixelSize: avatar.width * 0.32
    }
    // The group symbol is made when the avatar first is a group's, and kept then: a person's
    // avatar in a long list makes no tint effect, nor a loader and component for it. Its document
    // is named by address, so that no avatar makes a component it never uses.
    property Item groupSymbol: null

    function makeGroupSymbol() {
        if (groupSymbol)
            return
        groupSymbol = TLStyle.TLUtility.makePart(Qt.resolvedUrl("TLAvatarGroupSymbol.qml"), avatar, { "avatar": avatar })
    }
    // Follows isGroup, but from false: unlike isGroup, whose default is a group's, it changes
    // (and makes the symbol) also for an avatar that keeps the default, with no completion
    // handler in every avatar (about 0.1 M of the 24 M instructions of the main window's first
    // frame less than one).
    readonly property bool groupShown: isGroup
    onGroupShownChanged: if (groupShown) makeGroupSymbol()
}
