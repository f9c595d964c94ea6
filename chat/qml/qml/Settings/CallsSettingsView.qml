import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import velkora.settingsManager 1.0
import velkora.themeManager 1.0

// The "Calls" page: answering incoming calls at once, and how long an incoming call rings. The
// settings are read once, when the page is made; the rows report only what changes afterwards,
// so opening the page writes nothing.
ColumnLayout {
    id: callsSettingsView
    spacing: 0

    // The shown texts are filled in when the page is made.
    ListModel {
        id: timeouts
        ListElement { key: 5; value: "" }
        ListElement { key: 10; value: "" }
        ListElement { key: 20; value: "" }
        ListElement { key: 30; value: "" }
        ListElement { key: 45; value: "" }
        ListElement { key: 60; value: "" }
    }

    Text {
        objectName: "title"
        Layout.topMargin: 15
        Layout.leftMargin: 15
        text: qsTr("Calls")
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
                spacing: 0

                SettingsItemSwitch {
                    id: autoAnswerRow
                    objectName: "autoAnswerRow"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 35
                    mTopRadius: 10
                    mTitle: qsTr("Auto answer calls")
                    Component.onCompleted: mChecked = SettingsManager.autoAnswerCalls
                    onCheckedChanged: aChecked => SettingsManager.autoAnswerCalls = aChecked
                }
                SettingsItemCombo {
                    id: timeoutRow
                    objectName: "timeoutRow"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 35
                    mBottomRadius: 10
                    mTitle: qsTr("Incoming call timeout")
                    mModel: timeouts
                    mTextRole: "value"
                    Component.onCompleted: {
                        // Every position is compared; a stored value not in the list selects none.
                        const stored = SettingsManager.callsTimeout
                        for (let i = 0; i < timeouts.count; ++i) {
                            const seconds = timeouts.get(i).key
                            timeouts.setProperty(i, "value", seconds + " " + qsTr("seconds"))
                            if (seconds === stored)
                                mCurrentIndex = i
                        }
                    }
                    onCurrentIndexChanged: aIndex => {
                        if (aIndex >= 0 && aIndex < timeouts.count)
                            SettingsManager.callsTimeout = timeouts.get(aIndex).key
                    }
                }
            }
        }
    }

    Item {
        objectName: "filler"
        Layout.fillWidth: true
        Layout.fillHeight: true
    }
}
