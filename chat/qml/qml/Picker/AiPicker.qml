import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle

// The writing aids' pop-up: "Translate" and "Correct" for the text being typed. Escape is left to
// the conversation view, which closes its open picker first.
Popup {
    id: aiPicker

    signal translation
    signal correction

    width: 190
    height: 105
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

        TLStyle.Button {
            objectName: "translateButton"
            Layout.fillWidth: true
            Layout.fillHeight: true
            mText: qsTr("Translate")
            focusPolicy: Qt.NoFocus
            onClicked: {
                aiPicker.translation()
                aiPicker.close()
            }
        }
        TLStyle.Button {
            objectName: "correctButton"
            Layout.fillWidth: true
            Layout.fillHeight: true
            mText: qsTr("Correct")
            focusPolicy: Qt.NoFocus
            onClicked: {
                aiPicker.correction()
                aiPicker.close()
            }
        }
    }
}
