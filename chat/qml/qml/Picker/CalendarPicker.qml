import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import velkora.modelManager 1.0
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle

// The day picker of the chat's search: the grid of the month of the chat's newest message, moved
// by delta months; a day with messages (a negative entry of listOfDays) moves the list there.
// Escape is left to the conversation view.
Popup {
    id: calendarPicker

    property int chatDBID: -1
    // The six weeks of getCalendarListOfDays: the day's number, negative for a day of the shown
    // month with messages.
    property var listOfDays: []
    property int delta: 0

    function reload() {
        listOfDays = ModelManager.getCalendarListOfDays(delta, chatDBID)
    }
    function pickDay(aEntry) {
        if (aEntry >= 0)
            return
        ModelManager.moveToSelectedMessageByDate(-aEntry, chatDBID)
        close()
    }

    width: 230
    height: 345
    modal: true
    padding: 10
    closePolicy: Popup.CloseOnPressOutside

    background: Rectangle {
        radius: 10
        color: ThemeManager.alternateBackground
        border.width: 1
        border.color: ThemeManager.border
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 5

        RowLayout {
            Layout.fillWidth: true
            TLStyle.Button {
                objectName: "previousMonth"
                Layout.preferredWidth: 30
                Layout.preferredHeight: 30
                mText: "<"
                focusPolicy: Qt.NoFocus
                onClicked: {
                    --calendarPicker.delta
                    calendarPicker.reload()
                }
            }
            Text {
                objectName: "monthTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: ModelManager.dateCalendar
                color: ThemeManager.foreground
                font.bold: true
            }
            TLStyle.Button {
                objectName: "nextMonth"
                Layout.preferredWidth: 30
                Layout.preferredHeight: 30
                mText: ">"
                enabled: calendarPicker.delta < 0
                focusPolicy: Qt.NoFocus
                onClicked: {
                    ++calendarPicker.delta
                    calendarPicker.reload()
                }
            }
        }

        GridLayout {
            objectName: "dayGrid"
            Layout.fillWidth: true
            Layout.fillHeight: true
            columns: 7
            columnSpacing: 2
            rowSpacing: 2

            Repeater {
                model: calendarPicker.listOfDays
                delegate: Rectangle {
                    required property var modelData
                    readonly property int entry: modelData
                    // "day-5": the 5th with messages.
                    objectName: "day" + entry
                    Layout.fillWidth: true
                    Layout.preferredHeight: 30
                    radius: 5
                    color: entry < 0 ? ThemeManager.accent : "transparent"

                    Text {
                        anchors.centerIn: parent
                        text: Math.abs(parent.entry)
                        color: parent.entry < 0 ? ThemeManager.onAccentForeground : ThemeManager.secondaryForeground
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: parent.entry < 0
                        onClicked: calendarPicker.pickDay(parent.entry)
                    }
                }
            }
        }
    }
}
