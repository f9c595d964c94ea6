import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import velkora.stateManagerKeld 1.0
import velkora.modelManager 1.0
import velkora.themeManager 1.0
import "qml/TLStyle" as TLStyle
import "qml/TLComponents" as TLComponents
import "qml/ListViewItems" as ListViewItems
import "qml/Screen" as Screen

// The call log of the left pane, and the place to call contacts or enter a conference. In calls
// mode the log is listed newest first and a click opens a call's details; in new-call mode the
// contacts are listed with check boxes, two filters narrow them, and the call buttons call the
// selection. The search text goes to the list of the mode it is typed in. The contacts model is
// shared with the other views: leaving new-call mode, by Cancel or with the view, leaves it
// without filters and without a selection. Keys: as in the chats list, Up and Down move the
// current row, Return acts as a click, the Menu key as a right click.
ColumnLayout {
    id: callsListView

    property bool mNewCall: false

    // The main window's entry distance, when the view is placed in it.
    readonly property int entryDistance: typeof distanceAnimation !== "undefined" ? distanceAnimation : 15

    function search(aText) {
        if (mNewCall)
            ModelManager.contacts.setFilterFixedString(aText)
        else
            ModelManager.calls.setFilterFixedString(aText)
    }

    function startNewCall() {
        ModelManager.contacts.setFilterFixedString("")
        mNewCall = true
    }

    // Every filter and the selection off, then back to the calls (last: it switches the list).
    function cancelNewCall() {
        availableFilterBtn.mChecked = false
        selectedFilterBtn.mChecked = false
        ModelManager.contacts.clearSelection()
        ModelManager.contacts.clearStatusFilter()
        ModelManager.contacts.setSelectionFilter(false)
        mNewCall = false
    }

    function toggleAvailableFilter() {
        if (availableFilterBtn.mChecked)
            ModelManager.contacts.clearStatusFilter()
        else
            ModelManager.contacts.setStatusFilter(1)
        availableFilterBtn.mChecked = !availableFilterBtn.mChecked
    }

    function toggleSelectedFilter() {
        selectedFilterBtn.mChecked = !selectedFilterBtn.mChecked
        ModelManager.contacts.setSelectionFilter(selectedFilterBtn.mChecked)
    }

    spacing: 0

    Component.onCompleted: ModelManager.calls.setFilterFixedString("")
    Component.onDestruction: {
        if (mNewCall) {
            ModelManager.contacts.clearStatusFilter()
            ModelManager.contacts.setSelectionFilter(false)
            ModelManager.contacts.clearSelection()
        }
    }

    Item {
        id: titleBar
        objectName: "titleBar"
        Layout.fillWidth: true
        Layout.preferredHeight: 55

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 15
            anchors.rightMargin: 8
            spacing: 0

            Text {
                objectName: "title"
                visible: !callsListView.mNewCall
                text: "Calls"
                font.pointSize: 18
                font.weight: Font.DemiBold
                color: ThemeManager.foreground
            }
            TLStyle.Button {
                objectName: "cancelButton"
                visible: callsListView.mNewCall
                Layout.preferredWidth: 60
                Layout.preferredHeight: 25
                Layout.leftMargin: -8
                mText: "Cancel"
                mTextColor: ThemeManager.secondaryForeground
                onClicked: callsListView.cancelNewCall()
            }
            Item {
                Layout.fillWidth: true
            }
            TLStyle.Button {
                objectName: "newCallButton"
                Accessible.name: qsTr("New call")
                visible: !callsListView.mNewCall
                Layout.preferredWidth: 35
                Layout.preferredHeight: 35
                iconSource: TLStyle.TLIcons.phonePlus
                onClicked: callsListView.startNewCall()
            }
            TLStyle.Button {
                objectName: "enterConferenceButton"
                Accessible.name: qsTr("Enter a conference")
                visible: !callsListView.mNewCall
                enabled: !StateManagerKeld.inConference
                Layout.preferredWidth: 35
                Layout.preferredHeight: 35
                iconSource: "qrc:/icons/door.left.hand.open.svg"
                onClicked: enterConferencePopup.open()
            }
            TLStyle.Button {
                objectName: "videoCallButton"
                toolTip: qsTr("Video call")
                visible: callsListView.mNewCall
                enabled: StateManagerKeld.status === 1
                Layout.preferredWidth: 35
                Layout.preferredHeight: 35
                iconSource: TLStyle.TLIcons.video
                onClicked: StateManagerKeld.callSelectedContacts(true)
            }
            TLStyle.Button {
                objectName: "audioCallButton"
                toolTip: qsTr("Call")
                visible: callsListView.mNewCall
                enabled: StateManagerKeld.status === 1
                Layout.preferredWidth: 35
                Layout.preferredHeight: 35
                iconSource: TLStyle.TLIcons.phone
                onClicked: StateManagerKeld.callSelectedContacts(false)
            }
        }
    }

    RowLayout {
        objectName: "searchRow"
        Layout.fillWidth: true
        Layout.preferredHeight: 40
        spacing: 1

        TLComponents.TLSearchBar {
            id: searchBar
            objectName: "searchBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            onTlTextChanged: newText => callsListView.search(newText)
        }
        TLStyle.Button {
            id: availableFilterBtn
            objectName: "availableFilterButton"
            visible: callsListView.mNewCall
            Layout.preferredWidth: 35
            Layout.preferredHeight: 35
            iconSource: TLStyle.TLIcons.filterCircled
            onClicked: callsListView.toggleAvailableFilter()

            FilterTip {
                objectName: "availableFilterTip"
                text: "Filter available contacts."
                visible: availableFilterBtn.hovered
            }
        }
        TLStyle.Button {
            id: selectedFilterBtn
            objectName: "selectedFilterButton"
            visible: callsListView.mNewCall
            Layout.preferredWidth: 35
            Layout.preferredHeight: 35
            iconSource: TLStyle.TLIcons.checkmarkCircle
            onClicked: callsListView.toggleSelectedFilter()

            FilterTip {
                objectName: "selectedFilterTip"
                text: "Filter selected contacts."
                visible: selectedFilterBtn.hovered
            }
        }
    }

    component FilterTip: ToolTip {
        id: tip

        delay: 1000
        timeout: 3000

        contentItem: Text {
            text: tip.text
            color: ThemeManager.foreground
        }
        background: Rectangle {
            radius: 5
            color: ThemeManager.alternateBackground
        }
    }

    Text {
        objectName: "selectedContacts"
        Layout.fillWidth: true
        Layout.margins: 5
        text: callsListView.mNewCall ? ModelManager.contacts.selectedContactsStr : ""
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: ThemeManager.foreground
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
    }

    Item {
        id: listArea
        objectName: "listArea"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.rightMargin: 5
        opacity: 0

        Component.onCompleted: {
            slideAnimation.start()
            fadeAnimation.start()
        }

        NumberAnimation {
            id: slideAnimation
            target: listLoader
            property: "y"
            from: callsListView.entryDistance
            to: 0
            duration: 300
            easing.type: Easing.OutExpo
        }
        NumberAnimation {
            id: fadeAnimation
            target: listArea
            property: "opacity"
            from: 0
            to: 1
            duration: 500
            easing.type: Easing.OutExpo
        }

        Loader {
            id: listLoader
            objectName: "listLoader"
            width: parent.width
            height: parent.height
            sourceComponent: callsListView.mNewCall ? contactsListComponent : callsListComponent
        }
    }

    Component {
        id: callsListComponent

        TLComponents.TLListView {
            id: callsList
            objectName: "callsList"
            clip: true
            model: ModelManager.calls
            currentIndex: -1
            activeFocusOnTab: true
            keyNavigationEnabled: false
            highlightFollowsCurrentItem: false

            Keys.onUpPressed: moveCurrent(-1)
            Keys.onDownPressed: moveCurrent(1)
            Keys.onReturnPressed: activateCurrent()
            Keys.onEnterPressed: activateCurrent()
            Keys.onMenuPressed: {
                if (currentItem)
                    currentItem.openMenu()
            }

            function moveCurrent(aStep) {
                if (count > 0)
                    currentIndex = Math.max(0, Math.min(count - 1, currentIndex + aStep))
                positionViewAtIndex(currentIndex, ListView.Contain)
            }
            function activateCurrent() {
                if (currentItem)
                    currentItem.callClicked()
            }

            delegate: ListViewItems.CallsListItem {
                required property int index
                required property var model

                objectName: "callRow" + mReqID
                width: ListView.view.width
                mName: model.displayName
                mIsVideo: model.isVideoEnabled
                mIsPersonal: model.isPersonal
                mCallDate: model.date
                mDbid: model.DBID
                mAvatarUID: model.avatarUID
                mStatus: model.status
                mIsGroupCall: model.isGroupCall
                mReqID: model.reqID
                mConfName: model.confName
                mConfTitle: model.confTitle
                mCurrent: ListView.isCurrentItem && callsList.activeFocus
                onCallClicked: StateManagerKeld.openCallInfo(mReqID)
            }
        }
    }

    Component {
        id: contactsListComponent

        TLComponents.TLListView {
            id: contactsList
            objectName: "contactsList"
            clip: true
            model: ModelManager.contacts
            currentIndex: -1
            activeFocusOnTab: true
            keyNavigationEnabled: false
            highlightFollowsCurrentItem: false

            Keys.onUpPressed: moveCurrent(-1)
            Keys.onDownPressed: moveCurrent(1)
            Keys.onReturnPressed: activateCurrent()
            Keys.onEnterPressed: activateCurrent()

            function moveCurrent(aStep) {
                if (count > 0)
                    currentIndex = Math.max(0, Math.min(count - 1, currentIndex + aStep))
                positionViewAtIndex(currentIndex, ListView.Contain)
            }
            function activateCurrent() {
                if (currentItem)
                    currentItem.click(Qt.LeftButton, 0, 0)
            }

            delegate: ListViewItems.ContactsListItem {
                required property int index
                required property var model

                objectName: "contactRow" + mDbid
                width: ListView.view.width
                mName: model.displayName
                mStatus: model.status
                mStatusString: model.statusString
                mAvatarUID: model.avatarUID
                mAvatarColor: model.avatarColor
                mDbid: model.DBID
                mChecked: model.selected
                mHasCheckbox: true
                mEnabled: model.status === 1
                mCurrent: ListView.isCurrentItem && contactsList.activeFocus
                onCheckedStateChanged: aChecked => ModelManager.contacts.selectItemAtRow(index, aChecked)
            }
        }
    }

    Screen.EnterConference {
        id: enterConferencePopup
    }
}
