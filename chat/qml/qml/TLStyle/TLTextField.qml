import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import velkora.themeManager 1.0

// The framed single-line field of the sign-in screens; a field created in password mode gets a
// button that shows or hides the text.
Rectangle {
    id: frame

    property alias text: field.text
    // The text input itself: the one that takes the keyboard focus.
    property alias input: field
    property alias error: field.error
    property alias echoMode: field.echoMode
    property alias passwordMaskDelay: field.passwordMaskDelay
    property alias placeholderText: field.placeholderText
    property alias placeholderTextColor: field.placeholderTextColor

    signal tlTextChanged

    implicitWidth: 120
    implicitHeight: 30
    color: ThemeManager.alternateBackground
    border.width: 1
    border.color: field.error ? ThemeManager.error : Qt.rgba(1, 1, 1, 0.2)
    radius: height * 0.15

    RowLayout {
        anchors.fill: parent
        spacing: 0

        TextField {
            id: field
            objectName: "field"
            property bool error: false
            color: ThemeManager.foreground
            verticalAlignment: TextInput.AlignVCenter
            background: Item {}
            Layout.fillWidth: true
            Layout.fillHeight: true
            onTextChanged: frame.tlTextChanged()
        }
        TLIcon {
            id: eye
            objectName: "eye"
            property bool checked: false
            visible: false
            color: ThemeManager.foreground
            // A hidden button reads no picture.
            source: !visible ? "" : checked ? "qrc:/icons/eye.slash.fill.svg" : "qrc:/icons/eye.fill.svg"
            // Sized as the row will place it from the start, so that its picture is read once,
            // at its final size.
            implicitWidth: frame.height * 0.6
            implicitHeight: frame.height
            Layout.fillHeight: true
            Layout.preferredWidth: height * 0.6
            Layout.leftMargin: 3
            Layout.rightMargin: 6

            MouseArea {
                anchors.fill: parent
                onClicked: {
                    eye.checked = !eye.checked
                    if (field.echoMode === TextInput.Normal)
                        field.echoMode = TextInput.Password
                    else if (field.echoMode === TextInput.Password)
                        field.echoMode = TextInput.Normal
                }
            }
        }
    }

    // Decided once: a field made for a password keeps its button, any other never gets one.
    Component.onCompleted: eye.visible = field.echoMode === TextInput.Password
}
