import QtQuick
import QtQuick.Layouts
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle

// One signed-in device of the account: its system's icon and text, its last address and its
// session's times. Another device's row offers to end its session, this device's row to end all
// the others; the row only reports the choice, the screen sends the requests and tells the row
// when an end request has left (deleteSent), which hides its button for the rest of its life.
Item {
    id: sessionItem

    property string os: ""
    property string ip: ""
    property string creation: ""
    property string lastLogin: ""
    property bool personal: false
    property bool last: false
    // Set by the screen once the request to end this session was sent.
    property bool deleteSent: false

    signal terminateAllSessions
    signal deleteSession

    // The texts come from the server: lower-cased and searched, first match wins.
    function getImageSource(aOs) {
        const text = String(aOs).toLowerCase()
        if (text.includes("android"))
            return TLStyle.TLIcons.android
        if (text.includes("windows"))
            return TLStyle.TLIcons.windows
        if (text.includes("macos"))
            return TLStyle.TLIcons.apple
        if (text.includes("ios") || text.includes("apple"))
            return TLStyle.TLIcons.iphone
        return TLStyle.TLIcons.laptop
    }

    implicitHeight: content.implicitHeight
    implicitWidth: 300

    ColumnLayout {
        id: content
        width: sessionItem.width
        spacing: 0

        RowLayout {
            Layout.topMargin: 10
            Layout.bottomMargin: 5
            Layout.fillWidth: true
            spacing: 0

            Rectangle {
                objectName: "iconTile"
                Layout.preferredWidth: 34
                Layout.preferredHeight: 34
                Layout.topMargin: 5
                Layout.leftMargin: 20
                Layout.alignment: Qt.AlignTop | Qt.AlignLeft
                radius: 4
                color: "#007CF8"

                Image {
                    id: osIcon
                    objectName: "osIcon"
                    anchors.centerIn: parent
                    sourceSize.height: 22
                    source: sessionItem.getImageSource(sessionItem.os)
                }
            }
            ColumnLayout {
                Layout.leftMargin: 20
                Layout.fillWidth: true
                spacing: 0

                Text {
                    objectName: "osText"
                    Layout.fillWidth: true
                    text: sessionItem.os
                    textFormat: Text.PlainText
                    font.bold: true
                    font.pixelSize: 14
                    color: ThemeManager.foreground
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                }
                Text {
                    objectName: "ipText"
                    Layout.fillWidth: true
                    text: sessionItem.ip
                    textFormat: Text.PlainText
                    font.bold: true
                    color: ThemeManager.foreground
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                }
                Text {
                    objectName: "creationText"
                    Layout.fillWidth: true
                    Layout.topMargin: 5
                    // A label without its value (the session is not known yet) is left out.
                    visible: sessionItem.creation !== ""
                    text: qsTr("Session started at: ") + sessionItem.creation
                    textFormat: Text.PlainText
                    font.weight: Font.DemiBold
                    color: ThemeManager.foreground
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                }
                Text {
                    objectName: "lastLoginText"
                    Layout.fillWidth: true
                    Layout.bottomMargin: 8
                    visible: sessionItem.lastLogin !== ""
                    text: qsTr("Last login at: ") + sessionItem.lastLogin
                    textFormat: Text.PlainText
                    font.weight: Font.DemiBold
                    color: ThemeManager.foreground
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                }
            }
            TLStyle.Button {
                id: deleteButton
                objectName: "deleteButton"
                toolTip: qsTr("End the session")
                Layout.preferredWidth: 34
                Layout.preferredHeight: 34
                Layout.topMargin: 5
                Layout.rightMargin: 20
                Layout.leftMargin: 20
                Layout.alignment: Qt.AlignTop | Qt.AlignRight
                visible: !sessionItem.personal && !sessionItem.deleteSent
                iconSource: TLStyle.TLIcons.deleteIcon
                mColor: ThemeManager.background
                mRadius: 5
                onClicked: sessionItem.deleteSession()
            }
        }
        Rectangle {
            objectName: "separator"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 5
            Layout.preferredHeight: 1
            visible: !sessionItem.last
            color: ThemeManager.unfocusedForeground
        }
        TLStyle.Button {
            objectName: "terminateAllButton"
            Layout.fillWidth: true
            Layout.preferredHeight: 35
            Layout.margins: 5
            visible: sessionItem.personal && !sessionItem.last
            mText: qsTr("Terminate all other sessions")
            mTextColor: ThemeManager.error
            mRadius: 8
            onClicked: sessionItem.terminateAllSessions()
        }
    }
}
