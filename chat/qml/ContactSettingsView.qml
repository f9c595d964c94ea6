import QtQuick
import QtQuick.Controls
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import "qml/TLStyle" as TLStyle
import "qml/TLComponents" as TLComponents

// The signed-in user's presence: a tab button with the presence icon that opens a menu of the
// four presences one may choose. The choice shows at once and is written to the state manager,
// whose changes from elsewhere are followed. It takes btnSize and isConnected from the context
// that creates it (the main window's).
Rectangle {
    id: contactSettingsView

    property int mStatusToShow: 1

    function isInConference() {
        return mStatusToShow >= 3 && mStatusToShow <= 7
    }

    function changeStatus(aStatus) {
        mStatusToShow = aStatus
        StateManagerKeld.status = aStatus
    }

    function choose(aItem, aStatus) {
        console.log(aItem.text)
        changeStatus(aStatus)
        statusMenu.dismiss()
    }

    anchors.fill: parent
    color: ThemeManager.background

    Connections {
        target: StateManagerKeld
        function onStatusChanged(aStatus) {
            contactSettingsView.mStatusToShow = aStatus
            console.log("status changed " + aStatus)
        }
    }

    Column {
        anchors.fill: parent
        spacing: 2

        TLComponents.TLTabButton {
            id: statusButton
            objectName: "statusButton"
            anchors.horizontalCenter: parent.horizontalCenter
            width: btnSize
            height: btnSize
            checkable: false
            icon.source: TLStyle.TLIcons.statusIcon(contactSettingsView.mStatusToShow)
            enabled: !contactSettingsView.isInConference() && isConnected
            onClicked: statusMenu.popup(statusButton, statusButton.width, 0)
        }

        TLStyle.TLMenu {
            id: statusMenu
            objectName: "statusMenu"
            implicitWidth: 170
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

            TLStyle.TLMenuItem {
                id: menuItemStatusOnline
                objectName: "menuItemStatusOnline"
                text: "Online"
                height: 30
                mIconPath: TLStyle.TLIcons.status_online
                enabled: contactSettingsView.mStatusToShow !== 1 && !contactSettingsView.isInConference()
                onClicked: contactSettingsView.choose(menuItemStatusOnline, 1)
            }
            TLStyle.TLMenuItem {
                id: menuItemStatusBusy
                objectName: "menuItemStatusBusy"
                text: "Do not disturb"
                height: 30
                mIconPath: TLStyle.TLIcons.status_busy
                enabled: contactSettingsView.mStatusToShow !== 2 && !contactSettingsView.isInConference()
                onClicked: contactSettingsView.choose(menuItemStatusBusy, 2)
            }
            TLStyle.TLMenuItem {
                id: menuItemStatusAway
                objectName: "menuItemStatusAway"
                text: "Not present"
                height: 30
                mIconPath: TLStyle.TLIcons.status_away
                enabled: contactSettingsView.mStatusToShow !== 101 && !contactSettingsView.isInConference()
                onClicked: contactSettingsView.choose(menuItemStatusAway, 101)
            }
            TLStyle.TLMenuItem {
                id: menuItemStatusNotAvailable
                objectName: "menuItemStatusNotAvailable"
                text: "Not available"
                height: 30
                mIconPath: TLStyle.TLIcons.status_not_available
                enabled: contactSettingsView.mStatusToShow !== 102 && !contactSettingsView.isInConference()
                onClicked: contactSettingsView.choose(menuItemStatusNotAvailable, 102)
            }
        }
    }
}
