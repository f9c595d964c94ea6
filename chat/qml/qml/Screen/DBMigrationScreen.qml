import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle
import "../TLComponents" as TLComponents

// The database migration screen of the main window's stack (index 1): the choice between the
// import of the previous client's data and a new database, the import's progress and its end.
// Its shouldClose moves the stack on to the sign-in. It is never reset.
Item {
    id: dbMigrationScreen

    signal shouldClose

    // 0 choosing, 1 importing, 2 imported, 3 the import failed.
    readonly property int step: priv.step
    readonly property string failureReason: priv.failureReason

    QtObject {
        id: priv
        property int step: 0
        property string failureReason: ""
    }

    function next() {
        if (priv.step === 0) {
            nextButton.visible = false
            if (importChoice.checked) {
                // The step moves first: a refusal is told after this call, never inside it.
                priv.step = 1
                StateManagerKeld.performDBMigration()
            } else {
                priv.step = 1
                dbMigrationScreen.shouldClose()
            }
            return
        }
        if (priv.step >= 2)
            dbMigrationScreen.shouldClose()
    }

    Connections {
        target: StateManagerKeld
        function onDbMigrationProgressUpdated(aProgress) {
            progressBar.value = aProgress / 100
        }
        function onDbMigrationCompleted() {
            progressBar.value = 1
            priv.step = 2
            nextButton.visible = true
        }
        function onDbMigrationFailed(aReason) {
            // Only the import this screen started: the choice is made once.
            if (priv.step !== 1 || !importChoice.checked)
                return
            priv.failureReason = aReason
            priv.step = 3
            nextButton.visible = true
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 15
        spacing: 0

        Text {
            objectName: "title"
            text: "Database Migration"
            color: "white"
            font.pixelSize: 24
            font.bold: true
            Layout.fillWidth: true
        }
        Text {
            objectName: "description"
            visible: priv.step === 0
            text: "It seems like there's no database for this app yet. \n"
                  + "Good news! We\u2019ve detected a database from an older version of the app.\n\n"
                  + "You can choose to import all your data from it, or start fresh with a brand-new database.\n"
                  + "Importing data won\u2019t affect the old database at all. However, we may need to "
                  + "temporarily close the old app while performing the import."
            color: "white"
            font.pixelSize: 12
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignJustify
            Layout.topMargin: 10
            Layout.fillWidth: true
            Layout.maximumWidth: 500
        }
        Text {
            id: stepLine
            objectName: "stepLine"
            text: priv.step === 0 ? "How would you like to proceed?"
                : priv.step === 1 ? "Importing data from the old database. Please wait..."
                : priv.step === 2 ? "Your data has been imported successfully. You can start using the app!"
                : "The import did not succeed: " + priv.failureReason
                  + " You can sign in and start with a brand-new database."
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 12
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignJustify
            Layout.topMargin: 10
            Layout.fillWidth: true
        }
        GroupBox {
            objectName: "choices"
            visible: priv.step === 0
            background: Item {}
            padding: 0
            Layout.fillWidth: true

            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right

                ButtonGroup {
                    id: choiceGroup
                    exclusive: true
                }
                TLComponents.TLRadioButton {
                    id: importChoice
                    objectName: "importChoice"
                    text: "Import data from the old database"
                    checked: true
                    ButtonGroup.group: choiceGroup
                }
                TLComponents.TLRadioButton {
                    id: newDatabaseChoice
                    objectName: "newDatabaseChoice"
                    text: "Start with a brand-new database"
                    ButtonGroup.group: choiceGroup
                }
            }
        }
        TLComponents.TLProgressBar {
            id: progressBar
            objectName: "progressBar"
            visible: priv.step === 1
            value: 0
            Layout.topMargin: 20
            Layout.preferredWidth: parent.width * 0.9
        }
        Item {
            Layout.fillHeight: true
        }
        TLStyle.Button {
            id: nextButton
            objectName: "nextButton"
            mText: "Next"
            mColor: ThemeManager.accent
            mDisabledColor: ThemeManager.disabled
            Layout.preferredHeight: 30
            Layout.alignment: Qt.AlignRight
            Layout.rightMargin: 10
            onClicked: dbMigrationScreen.next()
        }
    }
}
