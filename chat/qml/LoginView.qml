import QtQuick
import QtQuick.Controls
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0

// The sign-in stack of the main window (index 2): the sign-in screen, and the old-password page
// over it while the local data need the previous password. It keeps the last request's values
// for a retry with that password, and forgets the password once it is no longer needed.
Item {
    id: loginView

    property string username: ""
    property string password: ""
    property string server: ""

    implicitWidth: 100
    implicitHeight: 100

    // The pages' stack, made with the sign-in screen and kept then.
    property StackView mainStackView: null

    // The sign-in screen, made when the stack is first shown (or the previous password is asked
    // for) and kept then: a stored session never shows it, nor the stack and its transitions.
    function makeScreen() {
        if (!mainStackView)
            mainStackView = stackComponent.createObject(stackBackground)
        if (mainStackView.depth > 0)
            return
        const page = mainStackView.push(Qt.resolvedUrl("qml/Screen/LoginScreen.qml"), { "objectName": "loginScreen" },
                                        StackView.Immediate)
        if (page && page.login)
            page.login.connect(loginView.handleLogin)
    }

    function handleLogin(_username, _password, _server) {
        username = _username
        password = _password
        server = _server
        StateManagerKeld.login(server, username, password, "")
    }

    function handleRetry(oldPassword) {
        StateManagerKeld.login(server, username, password, oldPassword)
    }

    function handleErase() {
        if (mainStackView)
            mainStackView.pop()
        password = ""
        StateManagerKeld.eraseData()
    }

    function handleBack() {
        if (mainStackView)
            mainStackView.pop()
        password = ""
    }

    function oldPasswordPage() {
        const top = mainStackView ? mainStackView.currentItem : null
        return top && top.objectName === "OldPassword" ? top : null
    }

    // For every old-password page on the stack the top page goes.
    function removeOldPasswordPages() {
        if (!mainStackView)
            return
        let found = 0
        for (let i = 0; i < mainStackView.depth; ++i) {
            const page = mainStackView.get(i, StackView.DontLoad)
            if (page && page.objectName === "OldPassword")
                ++found
        }
        for (; found > 0; --found)
            mainStackView.pop()
    }

    Connections {
        target: StateManagerKeld
        function onWrongPassword() {
            loginView.removeOldPasswordPages()
        }
        function onSuccessfulLogin() {
            loginView.password = ""
            loginView.removeOldPasswordPages()
        }
        // The restart comes once the database folder is gone, not while it is being deleted.
        function onDataErased(aRemoved) {
            if (!aRemoved)
                console.warn("The local data could not be erased completely")
            StateManagerKeld.restartApp()
        }
    }

    Connections {
        target: ModelManager
        // A page already on top shows the notice itself (the previous password was not the
        // right one).
        function onRequireOldPassword() {
            if (loginView.oldPasswordPage())
                return
            loginView.makeScreen()
            const pushed = mainStackView.push(Qt.resolvedUrl("qml/Screen/RequiredOldPasswordScreen.qml"),
                                              { "objectName": "OldPassword" })
            pushed.retry.connect(loginView.handleRetry)
            pushed.erase.connect(loginView.handleErase)
            pushed.back.connect(loginView.handleBack)
        }
    }

    Rectangle {
        id: stackBackground
        anchors.fill: parent
        color: ThemeManager.background

        Component {
            id: stackComponent

            StackView {
                objectName: "mainStackView"
                anchors.fill: parent
            }
        }
    }
}
