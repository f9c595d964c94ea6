import QtQuick
import QtQuick.Layouts
import velkora.stateManagerKeld 1.0
import "../TLStyle" as TLStyle

// The card that announces a new version: its version and date, the release notes one item a
// line, and "Install and Restart" giving way to the download's progress. The main window fills
// its texts and drives its state; the card starts the download itself and asks to be closed. Its
// palette is a fixed dark one, whatever the theme. The notes come from the update service and are
// shown as plain text.
Rectangle {
    id: updateBanner

    property alias versionTextBody: versionText.text
    property alias dateTextBody: dateText.text
    property alias notesTextBody: notesText.text
    property string packageUrl: ""
    property var notesLines: []
    readonly property real dataImplicitHeight: implicitHeight
    readonly property int horizontalPadding: 28
    readonly property int verticalPadding: 24

    signal closeRequested

    // Removes the blanks around a line and then one leading list mark ("-", "*" or a bullet)
    // with the blanks after it.
    function normalizeLine(rawLine) {
        let line = String(rawLine).trim()
        if (line.startsWith("-") || line.startsWith("*") || line.startsWith("\u2022"))
            line = line.substring(1).trim()
        return line
    }

    // One entry per line of the notes that is not empty once normalised; a carriage return before
    // a line feed belongs to the break, one alone does not break.
    function refreshNotesLines() {
        const text = notesTextBody ? String(notesTextBody) : ""
        const kept = []
        for (let raw of text.split("\n")) {
            if (raw.endsWith("\r"))
                raw = raw.substring(0, raw.length - 1)
            const line = normalizeLine(raw)
            if (line.length > 0)
                kept.push(line)
        }
        notesLines = kept
    }

    // A button hidden while it holds the focus hands it to the close square.
    function hideInstallButton() {
        if (installButton.activeFocus)
            closeSquare.forceActiveFocus()
        installButton.visible = false
    }

    function resetState() {
        installButton.visible = true
        containerProgress.visible = false
        errorText.visible = false
        progress.width = 0
        progressText.text = "0%"
        refreshNotesLines()
    }

    // The bar's width is assigned from the width the container has now: a later change of the
    // card's width resizes it only with the next report.
    function updateProgress(sent, total) {
        hideInstallButton()
        errorText.visible = false
        containerProgress.visible = true
        if (total <= 0) {
            progress.width = 0
            progressText.text = "0%"
            return
        }
        const ratio = Math.min(1, Math.max(0, sent / total))
        // The container spans the column; the column's width is laid out even while it was hidden.
        progress.width = contentColumn.width * ratio
        progressText.text = (Math.round(ratio * 1000) / 10).toFixed(1) + "%"
    }

    // The download failed or its package was refused: the install button comes back with a line
    // that says so.
    function downloadFailed() {
        installButton.visible = true
        containerProgress.visible = false
        progress.width = 0
        progressText.text = "0%"
        errorText.visible = true
    }

    // Puts the keyboard on the card's first control.
    function focusControls() {
        closeSquare.forceActiveFocus(Qt.OtherFocusReason)
    }

    function install() {
        hideInstallButton()
        errorText.visible = false
        containerProgress.visible = true
        if (packageUrl !== "")
            StateManagerKeld.downloadNewPackage(packageUrl)
    }

    visible: false
    implicitWidth: 400
    implicitHeight: contentColumn.implicitHeight + 2 * verticalPadding
    color: "#162338"
    radius: 28
    border.width: 1
    border.color: "#21324a"
    clip: true

    Component.onCompleted: refreshNotesLines()

    // Escape closes the card as its close square does.
    Keys.onEscapePressed: closeRequested()

    ColumnLayout {
        id: contentColumn
        objectName: "contentColumn"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: updateBanner.horizontalPadding
        anchors.rightMargin: updateBanner.horizontalPadding
        anchors.topMargin: updateBanner.verticalPadding
        spacing: 5

        RowLayout {
            objectName: "headerRow"
            Layout.fillWidth: true
            spacing: 12

            Rectangle {
                objectName: "badge"
                Layout.preferredWidth: 30
                Layout.preferredHeight: 30
                radius: 15
                color: "#17344b"
                border.width: 1
                border.color: "#23506b"

                Image {
                    objectName: "badgeIcon"
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    sourceSize.width: 20
                    sourceSize.height: 20
                    fillMode: Image.PreserveAspectFit
                    source: TLStyle.TLIcons.darkUpdate
                }
            }
            Item {
                Layout.fillWidth: true
            }
            Rectangle {
                id: closeSquare
                objectName: "closeSquare"
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
                Layout.alignment: Qt.AlignTop
                radius: 10
                color: closeArea.containsMouse ? "#22344d" : "transparent"
                border.width: activeFocus ? 1 : 0
                border.color: "#1aa7df"
                activeFocusOnTab: true
                // The keyboard stays in the card: Tab goes between its two controls.
                Keys.onTabPressed: {
                    if (installButton.visible)
                        installButton.forceActiveFocus(Qt.TabFocusReason)
                }
                Keys.onBacktabPressed: {
                    if (installButton.visible)
                        installButton.forceActiveFocus(Qt.BacktabFocusReason)
                }
                Keys.onReturnPressed: updateBanner.closeRequested()
                Keys.onEnterPressed: updateBanner.closeRequested()
                Keys.onSpacePressed: updateBanner.closeRequested()

                Text {
                    anchors.centerIn: parent
                    text: "\u00D7"
                    textFormat: Text.PlainText
                    color: "#9ca8be"
                    font.pixelSize: 26
                    font.weight: Font.Light
                }
                MouseArea {
                    id: closeArea
                    objectName: "closeArea"
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: updateBanner.closeRequested()
                }
            }
        }

        Item {
            Layout.preferredHeight: 5
        }

        Text {
            id: titleText
            objectName: "titleText"
            Layout.fillWidth: true
            text: "New update available"
            textFormat: Text.PlainText
            color: "#f1f5fb"
            font.pixelSize: 24
            font.weight: Font.DemiBold
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }

        RowLayout {
            objectName: "chipsRow"
            Layout.fillWidth: true
            spacing: 10

            Repeater {
                model: [
                    { name: "versionChip", icon: "qrc:/icons/update_tag.svg" },
                    { name: "dateChip", icon: "qrc:/icons/update_cal.svg" }
                ]

                Rectangle {
                    id: chip
                    objectName: modelData.name
                    readonly property string chipText: index === 0 ? updateBanner.versionTextBody
                                                                   : updateBanner.dateTextBody
                    Layout.preferredHeight: 28
                    Layout.preferredWidth: chipLabel.implicitWidth + chipIcon.width + 28
                    radius: 14
                    color: "#222f45"
                    border.width: 1
                    border.color: "#32445f"

                    TLStyle.TLIcon {
                        id: chipIcon
                        objectName: "icon"
                        anchors.left: parent.left
                        anchors.leftMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        size: 15
                        color: "#cad4e3"
                        source: modelData.icon
                    }
                    Text {
                        id: chipLabel
                        objectName: "text"
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: chip.chipText
                        textFormat: Text.PlainText
                        color: "#cad4e3"
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                    }
                }
            }
            Item {
                Layout.fillWidth: true
            }
        }

        Item {
            Layout.preferredHeight: 15
        }

        Text {
            objectName: "notesHeading"
            Layout.fillWidth: true
            text: "WHAT'S NEW"
            textFormat: Text.PlainText
            color: "#6e7f98"
            font.pixelSize: 15
            font.letterSpacing: 2
            font.weight: Font.DemiBold
        }

        Item {
            id: notesArea
            objectName: "notesArea"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(notesList.implicitHeight, 250)
            clip: true

            Flickable {
                id: notesView
                objectName: "notesView"
                anchors.fill: parent
                contentWidth: width
                contentHeight: notesList.height
                interactive: notesList.height > height
                boundsBehavior: Flickable.StopAtBounds

                Column {
                    id: notesList
                    objectName: "notesList"
                    width: notesView.width
                    spacing: 14

                    Repeater {
                        model: updateBanner.notesLines.length > 0 ? updateBanner.notesLines
                                                                   : ["No release notes provided."]

                        Row {
                            objectName: "noteRow"
                            width: notesList.width
                            spacing: 12

                            Image {
                                objectName: "noteMark"
                                height: 16
                                sourceSize.height: 16
                                fillMode: Image.PreserveAspectFit
                                source: "qrc:/icons/update_check.svg"
                            }
                            Text {
                                objectName: "noteText"
                                width: notesList.width - 34
                                text: modelData
                                textFormat: Text.PlainText
                                color: "#d4deea"
                                font.pixelSize: 15
                                wrapMode: Text.WordWrap
                            }
                        }
                    }
                }
            }
        }

        Item {
            Layout.preferredWidth: 10
            Layout.preferredHeight: 10
        }

        Rectangle {
            id: installButton
            objectName: "installButton"
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.preferredHeight: 40
            radius: 10
            color: installArea.pressed ? "#0f9bcf" : installArea.containsMouse ? "#18ace2" : "#1aa7df"
            border.width: activeFocus ? 2 : 0
            border.color: "#e9fbff"
            activeFocusOnTab: true
            Keys.onTabPressed: closeSquare.forceActiveFocus(Qt.TabFocusReason)
            Keys.onBacktabPressed: closeSquare.forceActiveFocus(Qt.BacktabFocusReason)
            Keys.onReturnPressed: updateBanner.install()
            Keys.onEnterPressed: updateBanner.install()
            Keys.onSpacePressed: updateBanner.install()

            Text {
                objectName: "installLabel"
                anchors.centerIn: parent
                text: "Install and Restart"
                textFormat: Text.PlainText
                color: "#e9fbff"
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            MouseArea {
                id: installArea
                objectName: "installArea"
                anchors.fill: parent
                hoverEnabled: true
                onClicked: updateBanner.install()
            }
        }

        Text {
            id: errorText
            objectName: "errorText"
            Layout.fillWidth: true
            visible: false
            text: "The download failed. Please try again."
            textFormat: Text.PlainText
            color: "#ff8a80"
            font.pixelSize: 13
            wrapMode: Text.WordWrap
        }

        Rectangle {
            id: containerProgress
            objectName: "containerProgress"
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.preferredHeight: 24
            visible: false
            radius: 12
            clip: true
            color: "#222f45"
            border.width: 1
            border.color: "#32445f"

            Rectangle {
                id: progress
                objectName: "progress"
                anchors.left: parent.left
                height: parent.height
                width: 0
                radius: 12
                color: "#1aa7df"
            }
            Text {
                id: progressText
                objectName: "progressText"
                anchors.centerIn: parent
                text: "0%"
                textFormat: Text.PlainText
                color: "#e9fbff"
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
        }
    }

    Text {
        id: versionText
        visible: false
        text: "v1.0.0"
    }
    Text {
        id: dateText
        visible: false
        text: "01/01/2026"
    }
    Text {
        id: notesText
        visible: false
        textFormat: Text.PlainText
        text: ""
        onTextChanged: updateBanner.refreshNotesLines()
    }
}
