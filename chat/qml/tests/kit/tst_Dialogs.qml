import QtQuick
import QtQuick.Controls
import QtTest
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import "qrc:/qt/qml/chat/qml/TLStyle" as TLStyle
import "qrc:/qt/qml/chat/qml/TLComponents" as TLComponents

Item {
    id: testCase
    width: 600
    height: 500

    TestCase {
        name: "ConfirmDialogs"
        when: windowShown

        Component {
            id: plainDialog
            TLComponents.TLConfirmDialog {
                text: "Delete the messages of <b>this</b> chat?"
            }
        }
        Component {
            id: editDialog
            TLComponents.TLConfirmDialogWithEditText {
                text: "Your token"
                placeHolderText: "Insert token"
                source: TLStyle.TLIcons.token
            }
        }
        Component {
            id: spyComponent
            SignalSpy {}
        }

        function openDialog(component, properties) {
            const dialog = createTemporaryObject(component, testCase, properties || {})
            dialog.open()
            tryCompare(dialog, "opened", true)
            return dialog
        }
        function spy(target, signalName) {
            return createTemporaryObject(spyComponent, testCase, {"target": target, "signalName": signalName})
        }

        function test_buttonsEmitAndTheDialogStaysOpen() {
            const dialog = openDialog(plainDialog)
            const accepted = spy(dialog, "accepted")
            const rejected = spy(dialog, "rejected")
            const confirm = findChild(dialog.contentItem, "confirm")
            const cancel = findChild(dialog.contentItem, "cancel")
            compare(confirm.mText, "Confirm")
            compare(cancel.mText, "Cancel")
            compare(confirm.width, 60)
            compare(confirm.height, 35)
            mouseClick(confirm)
            mouseClick(confirm)
            compare(accepted.count, 2)
            verify(dialog.opened)
            mouseClick(cancel)
            compare(rejected.count, 1)
            verify(dialog.opened)
        }

        function test_pressOutsideClosesWithoutASignal() {
            const dialog = openDialog(plainDialog)
            const accepted = spy(dialog, "accepted")
            const rejected = spy(dialog, "rejected")
            mouseClick(testCase, 590, 490)
            tryCompare(dialog, "visible", false)
            compare(accepted.count, 0)
            compare(rejected.count, 0)
        }

        function test_messageWrapsBoldAndCustomLabels() {
            const dialog = openDialog(plainDialog, {"cancelBtnText": "No", "confirmBtnText": "Yes"})
            compare(findChild(dialog.contentItem, "cancel").mText, "No")
            compare(findChild(dialog.contentItem, "confirm").mText, "Yes")
            const message = findChild(dialog.contentItem, "message")
            compare(message.textFormat, Text.AutoText)
            verify(message.text.indexOf("<b>") >= 0)
            compare(dialog.width, 300)
            const shortHeight = dialog.height
            dialog.text = "A much longer question that surely needs several lines to be shown inside the width "
                    + "of this small dialog, and so it makes the dialog taller than before."
            tryVerify(() => message.lineCount > 2)
            tryVerify(() => dialog.height > shortHeight, 2000, "height " + dialog.height)
            compare(dialog.width, 300)
            verify(message.width <= 300)

            const fixed = openDialog(plainDialog, {"width": 320, "height": 150})
            fixed.text = dialog.text + " " + dialog.text
            compare(fixed.width, 320)
            compare(fixed.height, 150)
        }

        function test_editDialogReportsTheTypedTextUntrimmed() {
            const dialog = openDialog(editDialog)
            const accepted = spy(dialog, "accepted")
            const field = findChild(dialog.contentItem, "field")
            const confirm = findChild(dialog.contentItem, "confirm")
            compare(field.placeholderText, "Insert token")
            mouseClick(confirm)
            compare(accepted.count, 1)
            compare(accepted.signalArguments[0][0], "")

            field.forceActiveFocus()
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_B)
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Enter)
            compare(accepted.count, 1, "Enter does not confirm")
            verify(dialog.opened)
            mouseClick(confirm)
            compare(accepted.count, 2)
            compare(accepted.signalArguments[1][0], " ab ")
            compare(findChild(dialog.contentItem, "editor").height, 32)
            fuzzyCompare(findChild(dialog.contentItem, "editor").radius, 12.8, 0.001)
            compare(findChild(dialog.contentItem, "icon").sourceSize.height, 16)
        }

        function test_editFieldEmptiedOnCloseAndMaskedInPasswordEcho() {
            const dialog = openDialog(editDialog, {"echoMode": TextInput.Password})
            const field = findChild(dialog.contentItem, "field")
            field.forceActiveFocus()
            keyClick(Qt.Key_S)
            keyClick(Qt.Key_K)
            compare(field.text, "sk")
            verify(field.displayText !== "sk", "masked")
            dialog.close()
            tryCompare(dialog, "visible", false)
            compare(field.text, "")
            dialog.open()
            tryCompare(dialog, "opened", true)
            compare(field.text, "")

            const normal = openDialog(editDialog)
            compare(findChild(normal.contentItem, "field").echoMode, TextInput.Normal)
        }
    }
}
