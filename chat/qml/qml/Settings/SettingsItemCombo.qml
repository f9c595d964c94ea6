import QtQuick
import QtQuick.Layouts
import velkora.themeManager 1.0
import "../TLComponents" as TLComponents

// A title with a drop-down choice. The current index a page selects while it is made is not
// reported: currentIndexChanged reports every change after the row is ready. The highlighted
// entry (opening highlights the current one, closing clears it to -1) and the list's dismissal
// are reported as they happen.
SettingsItemBase {
    id: settingsItemCombo

    property alias mTitle: title.text
    property alias mModel: comboBox.model
    property alias mTextRole: comboBox.textRole
    property alias mCurrentIndex: comboBox.currentIndex
    readonly property bool mReady: comboBox.isCompleted

    signal currentIndexChanged(int aIndex)
    signal highlightedIndexChanged(int aIndex)
    signal popupDismissed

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
        TLComponents.TLComboBox {
            id: comboBox
            objectName: "comboBox"

            // Set once the creation that made the row has ended (see readyTimer).
            property bool isCompleted: false

            Layout.preferredWidth: 150
            Layout.fillHeight: true
            Layout.topMargin: 5
            Layout.bottomMargin: 5
            Layout.alignment: Qt.AlignVCenter
            onCurrentIndexChanged: {
                if (isCompleted)
                    settingsItemCombo.currentIndexChanged(currentIndex)
            }
            onHighlightedIndexChanged: settingsItemCombo.highlightedIndexChanged(highlightedIndex)

            Connections {
                target: comboBox.popup
                function onVisibleChanged() {
                    if (!comboBox.popup.visible)
                        settingsItemCombo.popupDismissed()
                }
            }
        }
    }

    // Fires after the synchronous creation of the page, so every initial selection is in.
    Timer {
        id: readyTimer
        interval: 0
        running: true
        onTriggered: comboBox.isCompleted = true
    }
}
