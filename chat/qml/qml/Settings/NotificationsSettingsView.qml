import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import velkora.settingsManager 1.0
import velkora.themeManager 1.0

// The "Notifications" page: the sound of incoming calls and of incoming messages, each chosen
// from a list whose highlighted entry is previewed after a short delay. The call sound repeats
// while it stays highlighted, the message sound plays once. The settings are read when the page
// is made; only the user's choices afterwards are written.
ColumnLayout {
    id: notificationsSettingsView
    spacing: 0

    // The preview players and their delays, for whoever needs to follow what they play.
    readonly property alias callPlayer: callPlayer
    readonly property alias callTimer: callTimer
    readonly property alias msgPlayer: msgPlayer
    readonly property alias msgTimer: msgTimer

    ListModel {
        id: callSounds
        ListElement { key: "None"; value: "" }
        ListElement { key: "Blow"; value: "qrc:/sounds/Blow.wav" }
        ListElement { key: "Call"; value: "qrc:/sounds/call.wav" }
        ListElement { key: "Glass"; value: "qrc:/sounds/Glass.wav" }
        ListElement { key: "Ping"; value: "qrc:/sounds/Ping.wav" }
        ListElement { key: "Pop"; value: "qrc:/sounds/Pop.wav" }
        ListElement { key: "Purr"; value: "qrc:/sounds/Purr.wav" }
        ListElement { key: "Submarine"; value: "qrc:/sounds/Submarine.wav" }
    }
    ListModel {
        id: msgSounds
        ListElement { key: "None"; value: "" }
        ListElement { key: "Basso"; value: "qrc:/sounds/Basso.wav" }
        ListElement { key: "Bottle"; value: "qrc:/sounds/Bottle.wav" }
        ListElement { key: "Frog"; value: "qrc:/sounds/Frog.wav" }
        ListElement { key: "Funk"; value: "qrc:/sounds/Funk.wav" }
        ListElement { key: "Hero"; value: "qrc:/sounds/Hero.wav" }
        ListElement { key: "Morse"; value: "qrc:/sounds/Morse.wav" }
        ListElement { key: "Sosumi"; value: "qrc:/sounds/Sosumi.wav" }
        ListElement { key: "Tink"; value: "qrc:/sounds/Tink.wav" }
    }

    // The position of the first entry whose value is the stored sound, else none (-1).
    function positionOf(aList, aSound) {
        for (let i = 0; i < aList.count; ++i) {
            if (aList.get(i).value === aSound)
                return i
        }
        return -1
    }
    // Previews the highlighted entry of a list unless it is the one previewed last: the player
    // and its delay stop, and the sound is played once the delay has passed. The player takes the
    // new source only then: a media back end given one source after another while the keys run
    // over the list may fail to open the last one.
    function preview(aRow, aList, aPlayer, aTimer, aIndex) {
        if (aIndex < 0 || aIndex >= aList.count)
            return
        const path = aList.get(aIndex).value
        if (aRow.soundPath === path)
            return
        aRow.soundPath = path
        aTimer.stop()
        aPlayer.stop()
        aTimer.start()
    }
    function play(aRow, aPlayer) {
        if (aPlayer.source.toString() !== aRow.soundPath)
            aPlayer.source = aRow.soundPath
        if (aRow.soundPath !== "")
            aPlayer.play()
    }
    function stopPreview(aPlayer, aTimer) {
        aTimer.stop()
        aPlayer.stop()
    }

    Text {
        objectName: "title"
        Layout.topMargin: 15
        Layout.leftMargin: 15
        text: qsTr("Notifications")
        color: ThemeManager.foreground
        font.weight: Font.DemiBold
        font.pixelSize: 15
    }

    Item {
        Layout.topMargin: 10
        Layout.leftMargin: 10
        Layout.rightMargin: 10
        Layout.fillWidth: true
        Layout.fillHeight: true

        ScrollView {
            id: scrollView
            objectName: "scrollView"
            anchors.fill: parent
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ColumnLayout {
                width: scrollView.availableWidth
                height: Math.max(implicitHeight, scrollView.availableHeight)
                spacing: 0

                SettingsItemCombo {
                    id: callSoundRow
                    objectName: "callSoundRow"
                    // The value of the sound previewed last.
                    property string soundPath: ""
                    Layout.fillWidth: true
                    Layout.preferredHeight: 35
                    mTopRadius: 10
                    mTitle: qsTr("Call sound")
                    mModel: callSounds
                    mTextRole: "key"
                    Component.onCompleted: {
                        const position = notificationsSettingsView.positionOf(callSounds, SettingsManager.callNotifSound)
                        if (position >= 0)
                            mCurrentIndex = position
                    }
                    onCurrentIndexChanged: aIndex => {
                        if (aIndex >= 0 && aIndex < callSounds.count)
                            SettingsManager.callNotifSound = callSounds.get(aIndex).value
                    }
                    onHighlightedIndexChanged: aIndex => notificationsSettingsView.preview(callSoundRow, callSounds,
                                                                                             callPlayer, callTimer, aIndex)
                    onPopupDismissed: notificationsSettingsView.stopPreview(callPlayer, callTimer)
                }
                SettingsItemCombo {
                    id: msgSoundRow
                    objectName: "msgSoundRow"
                    property string soundPath: ""
                    Layout.fillWidth: true
                    Layout.preferredHeight: 35
                    mBottomRadius: 10
                    mTitle: qsTr("Message sound")
                    mModel: msgSounds
                    mTextRole: "key"
                    Component.onCompleted: {
                        const position = notificationsSettingsView.positionOf(msgSounds, SettingsManager.msgNotifSound)
                        if (position >= 0)
                            mCurrentIndex = position
                    }
                    onCurrentIndexChanged: aIndex => {
                        if (aIndex >= 0 && aIndex < msgSounds.count)
                            SettingsManager.msgNotifSound = msgSounds.get(aIndex).value
                    }
                    onHighlightedIndexChanged: aIndex => notificationsSettingsView.preview(msgSoundRow, msgSounds,
                                                                                            msgPlayer, msgTimer, aIndex)
                    onPopupDismissed: notificationsSettingsView.stopPreview(msgPlayer, msgTimer)
                }
                Item {
                    objectName: "contentFiller"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                }
            }
        }
    }

    Item {
        objectName: "filler"
        Layout.fillWidth: true
        Layout.fillHeight: true
    }

    MediaPlayer {
        id: callPlayer
        objectName: "callPlayer"
        audioOutput: AudioOutput {}
        // The call sound comes back after a pause for as long as it stays highlighted.
        onMediaStatusChanged: {
            if (mediaStatus === MediaPlayer.EndOfMedia)
                callTimer.start()
        }
    }
    Timer {
        id: callTimer
        objectName: "callTimer"
        interval: 500
        onTriggered: notificationsSettingsView.play(callSoundRow, callPlayer)
    }
    MediaPlayer {
        id: msgPlayer
        objectName: "msgPlayer"
        audioOutput: AudioOutput {}
    }
    Timer {
        id: msgTimer
        objectName: "msgTimer"
        interval: 500
        onTriggered: notificationsSettingsView.play(msgSoundRow, msgPlayer)
    }
}
