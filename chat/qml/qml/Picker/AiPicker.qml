import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle

// The writing aids' menu: "Translate" and "Correct" for the text being typed. It only tells which
// was chosen; the conversation view asks the AI service.
Popup {
    id: root

    signal translation
    signal correction

    x: 0
    y: 0
    width: 190
    height: 105
    modal: true
    background: null
    // Keyboard users reach its entries once it is open.
    focus: true

    Rectangle {
        id: main
        objectName: "panel"
        width: 190
        height: 105
        x: -root.leftPadding
        y: -root.topPadding
        radius: 10
        color: ThemeManager.alternateBackground

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            SingleFilePickerElement {
                objectName: "translateButton"
                Layout.fillWidth: true
                Layout.preferredHeight: 40
                Layout.topMargin: 5
                Layout.leftMargin: 5
                Layout.rightMargin: 5
                source: TLStyle.TLIcons.translate
                label: qsTr("Translate")
                onPickerClicked: {
                    root.translation()
                    root.close()
                }
            }
            SingleFilePickerElement {
                objectName: "correctButton"
                Layout.fillWidth: true
                Layout.preferredHeight: 40
                Layout.margins: 5
                source: TLStyle.TLIcons.correction
                label: qsTr("Correct")
                onPickerClicked: {
                    root.correction()
                    root.close()
                }
            }
        }
    }
}
