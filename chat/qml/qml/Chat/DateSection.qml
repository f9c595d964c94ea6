import QtQuick
import velkora.settingsManager 1.0
import velkora.themeManager 1.0

// The day header above the first message of a day: the day's text on a pill 8 pixels below the
// top. Whoever holds it decides whether it shows; hidden, it takes no room. Most rows open no
// day: the pill is made the first time the header has a day or shows.
Item {
    id: main

    required property string section
    // The pill, once made.
    property Item pill: null

    function makePill() {
        if (!pill && (section !== "" || visible))
            pill = pillComponent.createObject(main)
    }

    width: parent ? parent.width : 0
    height: visible && pill ? pill.textHeight + 20 : 0

    onSectionChanged: makePill()
    onVisibleChanged: makePill()
    Component.onCompleted: makePill()

    Component {
        id: pillComponent

        Rectangle {
            id: datePill
            objectName: "datePill"
            readonly property real textHeight: dateText.height
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 8
            width: dateText.implicitWidth + 20
            height: dateText.implicitHeight + 10
            radius: height / 2
            color: Qt.rgba(ThemeManager.foreground.r, ThemeManager.foreground.g, ThemeManager.foreground.b, 0.08)

            Text {
                id: dateText
                objectName: "dateText"
                anchors.centerIn: parent
                text: main.section
                textFormat: Text.PlainText
                font.bold: true
                color: ThemeManager.foreground
                font.pixelSize: SettingsManager.textSize - 2
            }
        }
    }
}
