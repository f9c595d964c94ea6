import QtQuick
import QtQuick.Layouts
import velkora.themeManager 1.0
import "../TLComponents" as TLComponents

// A title with an on/off switch. The initial state a page gives the switch while it is made is
// not reported: checkedChanged reports every change after the row is ready, by the user or by
// code. Ready is set once the creation that made the row has ended, whatever order the
// completion handlers of the row, its switch and its page ran in.
SettingsItemBase {
    id: settingsItemSwitch

    property alias mTitle: title.text
    property alias mChecked: toggle.checked
    readonly property bool mReady: readyTimer.done

    signal checkedChanged(bool aChecked)

    mContentItem: RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 10

        Text {
            id: title
            objectName: "title"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: "Calls"
            font.pixelSize: 14
            color: ThemeManager.foreground
            verticalAlignment: Text.AlignVCenter
        }
        TLComponents.TLSwitch {
            id: toggle
            objectName: "switch"
            Layout.preferredWidth: 45
            Layout.preferredHeight: 24
            Layout.alignment: Qt.AlignVCenter
            onCheckedChanged: {
                if (settingsItemSwitch.mReady)
                    settingsItemSwitch.checkedChanged(checked)
            }
        }
    }

    // Fires after the synchronous creation of the page, so every initial selection is in.
    Timer {
        id: readyTimer
        property bool done: false
        interval: 0
        running: true
        onTriggered: done = true
    }
}
