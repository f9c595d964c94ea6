import QtQuick
import velkora.application 1.0
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle

// The first screen of the main window, shown until the application state says whether a stored
// session is signed in. Transparent, so the window's background shows through. Five clicks offer
// to reset every setting and restart.
Item {
    id: splashScreen

    // Whether the logo is read: once the event loop runs with the splash still shown. The
    // plug-in's start learns whether a session is stored before its first frame and moves on,
    // so its splash never draws the logo and never reads it.
    property bool logoWanted: false

    function wantLogoIfShown() {
        if (visible)
            logoWanted = true
    }

    Component.onCompleted: Qt.callLater(wantLogoIfShown)
    onVisibleChanged: wantLogoIfShown()

    Image {
        id: logo
        objectName: "logo"
        anchors.centerIn: parent
        sourceSize.width: 90
        fillMode: Image.PreserveAspectFit
        source: splashScreen.logoWanted ? TLStyle.TLIcons.mainIcon : ""
    }

    Text {
        id: versionText
        objectName: "versionText"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        horizontalAlignment: Text.AlignHCenter
        textFormat: Text.PlainText
        text: "Version " + TLApp.applicationVersion
        color: ThemeManager.foreground
    }

    ResetGesture {
        id: resetArea
    }
}
