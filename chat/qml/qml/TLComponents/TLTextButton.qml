import QtQuick
import velkora.themeManager 1.0

// A clickable text: lighter while hovered, darker while held, grey while disabled. No keyboard
// activation.
Text {
    id: textButton

    property color mColor: ThemeManager.accent

    signal clicked

    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    color: !enabled ? ThemeManager.disabled
                    : pProps.mousePress ? pProps.pressedColor : pProps.mouseHover ? pProps.hoverColor : mColor

    QtObject {
        id: pProps
        property bool mouseHover: false
        property bool mousePress: false
        property color hoverColor: textButton.enabled ? Qt.lighter(textButton.mColor, 1.3) : ThemeManager.disabled
        property color pressedColor: textButton.enabled ? Qt.darker(textButton.mColor, 1.3) : ThemeManager.disabled
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onEntered: pProps.mouseHover = true
        onExited: pProps.mouseHover = false
        onPressed: pProps.mousePress = true
        onReleased: pProps.mousePress = false
        onClicked: textButton.clicked()
    }
}
