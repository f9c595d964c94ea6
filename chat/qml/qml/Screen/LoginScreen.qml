import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import velkora.flvrConsts 1.0
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle
import "../TLComponents" as TLComponents

// The sign-in page of the sign-in stack: the edition's logo on the left, the form on the right.
// It raises login and shows the answer: the error border of a refused sign-in, a spinner while
// one is under way, the server field's border when the server could not be reached.
FocusScope {
    id: loginScreen

    // The last sign-in was refused or an incomplete form was submitted.
    property bool error: false
    // A sign-in is under way: nothing more is sent until its answer.
    property bool busy: false
    // The last sign-in never reached the server; cleared when the server text changes.
    property bool serverError: false

    signal login(string username, string password, string server)

    function submit(aUsername, aPassword, aServer) {
        if (busy)
            return
        busy = true
        login(aUsername, aPassword, aServer)
    }

    // Return: the trimmed texts, or the error border when one of them is empty.
    function tryLogin() {
        if (busy)
            return
        const server = serverField.text.trim()
        const username = usernameField.text.trim()
        const password = passwordField.text.trim()
        if (server !== "" && username !== "" && password !== "")
            submit(username, password, server)
        else
            error = true
    }

    // The kit's field is a frame around its input.
    function fieldChanged(aField) {
        if (error && aField.text !== "")
            error = false
    }

    focus: true
    Component.onCompleted: usernameField.input.focus = true
    // The keypad's Enter is left alone.
    Keys.onReturnPressed: event => {
        event.accepted = true
        tryLogin()
    }

    Connections {
        target: StateManagerKeld
        function onWrongPassword() {
            loginScreen.busy = false
            loginScreen.error = true
        }
        function onUpdateLogin(username, server) {
            usernameField.text = username
            serverField.text = server
        }
        function onClearPassword() {
            passwordField.text = ""
        }
        function onSuccessfulLogin() {
            loginScreen.busy = false
            passwordField.text = ""
        }
        function onConnectionStatus(aStatus) {
            if (!aStatus && loginScreen.busy)
                loginScreen.serverError = true
            loginScreen.busy = false
        }
        function onIsAuthenticated(aStatus) {
            loginScreen.busy = false
        }
    }

    Connections {
        target: ModelManager
        function onRequireOldPassword() {
            loginScreen.busy = false
        }
    }

    ResetGesture {
        id: resetArea
    }

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        color: ThemeManager.background
    }

    // Drawn only by editions that ask for it.
    Loader {
        objectName: "glowLoader"
        active: ThemeManager.hasGradientBackground
        anchors.centerIn: parent
        width: loginScreen.width * 1.3
        height: loginScreen.height
        sourceComponent: Shape {
            id: glow

            readonly property real radius: width / 2

            ShapePath {
                strokeColor: "transparent"
                fillGradient: RadialGradient {
                    centerX: glow.width / 2
                    centerY: -0.4 * glow.radius
                    focalX: centerX
                    focalY: centerY
                    centerRadius: glow.radius
                    focalRadius: 0
                    GradientStop { position: 0; color: Qt.rgba(0, 191 / 255, 189 / 255, 0.6) }
                    GradientStop { position: 1; color: "transparent" }
                }
                startX: glow.width / 2 + glow.radius
                startY: -0.4 * glow.radius
                PathAngleArc {
                    centerX: glow.width / 2
                    centerY: -0.4 * glow.radius
                    radiusX: glow.radius
                    radiusY: glow.radius
                    startAngle: 0
                    sweepAngle: 360
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            spacing: 0
            Layout.fillWidth: true
            Layout.fillHeight: true

            Item {
                objectName: "brandingHalf"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1

                ColumnLayout {
                    anchors.centerIn: parent
                    spacing: 0

                    // The name and the tagline are made only by editions that show them (a
                    // hidden text would still load its font).
                    Loader {
                        objectName: "appNameLoader"
                        active: ThemeManager.loginShowsAppName
                        visible: active
                        Layout.alignment: Qt.AlignHCenter
                        sourceComponent: Text {
                            objectName: "appName"
                            text: "Sendaro"
                            font.pixelSize: 24
                            font.bold: true
                            color: ThemeManager.foreground
                        }
                    }
                    Loader {
                        objectName: "taglineLoader"
                        active: ThemeManager.loginShowsTagline
                        visible: active
                        Layout.topMargin: -5
                        Layout.alignment: Qt.AlignHCenter
                        sourceComponent: Text {
                            objectName: "tagline"
                            text: "We secure your communication"
                            font.pixelSize: 16
                            font.bold: true
                            color: ThemeManager.foreground
                        }
                    }
                    Image {
                        objectName: "logo"
                        source: TLStyle.TLIcons.mainIcon
                        sourceSize.height: 70
                        fillMode: Image.PreserveAspectFit
                        Layout.topMargin: 10
                        Layout.alignment: Qt.AlignHCenter
                    }
                }
            }

            Rectangle {
                objectName: "formHalf"
                color: ThemeManager.hasGradientBackground ? "transparent" : Qt.rgba(1, 1, 1, 0.01)
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1

                ColumnLayout {
                    anchors.centerIn: parent
                    width: 200
                    spacing: 10

                    TLStyle.TLTextField {
                        id: usernameField
                        objectName: "usernameField"
                        placeholderText: "Username"
                        placeholderTextColor: ThemeManager.secondaryForeground
                        error: loginScreen.error
                        Layout.fillWidth: true
                        onTlTextChanged: loginScreen.fieldChanged(usernameField)
                    }
                    TLStyle.TLTextField {
                        id: passwordField
                        objectName: "passwordField"
                        placeholderText: "Password"
                        placeholderTextColor: ThemeManager.secondaryForeground
                        echoMode: TextInput.Password
                        passwordMaskDelay: 200
                        error: loginScreen.error
                        Layout.fillWidth: true
                        onTlTextChanged: loginScreen.fieldChanged(passwordField)
                    }
                    TLStyle.TLTextField {
                        id: serverField
                        objectName: "serverField"
                        placeholderText: "Server"
                        error: loginScreen.serverError
                        Layout.fillWidth: true
                        // Read once: the setting's setter announces no change.
                        Component.onCompleted: text = SettingsManager.server
                        onTlTextChanged: loginScreen.serverError = false
                    }
                    // A disabled button lets clicks through: they are no background clicks.
                    Item {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 30

                        MouseArea {
                            objectName: "loginButtonArea"
                            anchors.fill: parent
                        }
                        TLStyle.Button {
                            id: loginButton
                            objectName: "loginButton"
                            mText: loginScreen.busy ? "" : "Login"
                            mColor: ThemeManager.accent
                            mDisabledColor: ThemeManager.disabled
                            // Its holder's height from the start: the label's font, sized by the
                            // height, is loaded once.
                            implicitHeight: 30
                            enabled: usernameField.text !== "" && passwordField.text !== ""
                                     && serverField.text !== ""
                            anchors.fill: parent
                            onClicked: loginScreen.submit(usernameField.text, passwordField.text, serverField.text)

                            TLComponents.CircleSpinner {
                                objectName: "busySpinner"
                                anchors.centerIn: parent
                                radius: 12
                                color: ThemeManager.foreground
                                visible: loginScreen.busy
                                running: loginScreen.busy
                            }
                        }
                    }
                    Text {
                        id: policyLabel
                        objectName: "policyLabel"
                        text: "Policy"
                        font.bold: true
                        font.underline: policyArea.containsMouse
                        color: ThemeManager.accent
                        Layout.topMargin: 5
                        Layout.alignment: Qt.AlignHCenter

                        MouseArea {
                            id: policyArea
                            objectName: "policyArea"
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: containsMouse ? Qt.PointingHandCursor : Qt.ArrowCursor
                            // Taken, so that it does not count towards the reset; it leads nowhere.
                            onClicked: {}
                        }
                    }
                }
            }
        }

        RowLayout {
            objectName: "minorLogos"
            visible: ThemeManager.loginShowsMinorLogos
            Layout.fillWidth: true
            Layout.leftMargin: 100
            Layout.rightMargin: 100

            // Read only by an edition that shows them.
            Image {
                source: ThemeManager.loginShowsMinorLogos ? FlvrConsts.loginMinorIcon_1 : ""
                sourceSize.width: 100
                fillMode: Image.PreserveAspectFit
            }
            Item {
                Layout.fillWidth: true
            }
            Image {
                source: ThemeManager.loginShowsMinorLogos ? FlvrConsts.loginMinorIcon_2 : ""
                sourceSize.width: 60
                fillMode: Image.PreserveAspectFit
            }
        }
        Item {
            objectName: "bottomSpacer"
            visible: ThemeManager.loginShowsMinorLogos
            Layout.preferredHeight: 30
        }
    }
}
