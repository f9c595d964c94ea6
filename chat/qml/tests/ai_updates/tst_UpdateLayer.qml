import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The update layer of the main window over the real state manager, whose update client is the
// recording one: its announcements, progress and failures come from the bench as the service's
// would. Over the sign-in screen with outside clicks swallowed and the keys kept in the banner;
// then over the signed-in main view with the chats list's reminder, a tab switch, a download that
// fails or is refused, a second announcement and a low window.
ViewTestCase {
    id: testCase
    name: "UpdateLayer"

    property var win: null
    readonly property string packageUrl: "https://updates.invalid/dl/setup_9.1.exe"

    SignalSpy {
        id: animationSpy
        signalName: "started"
    }

    function child(aName) {
        const found = findChild(win.contentItem, aName)
        verify(found !== null, "no " + aName)
        return found
    }
    function inside(aItem, aAncestor) {
        for (let item = aItem; item; item = item.parent) {
            if (item === aAncestor)
                return true
        }
        return false
    }
    function box() {
        return child("updaterBox")
    }
    function part(aName) {
        const found = findChild(box(), aName)
        verify(found !== null, "no " + aName)
        return found
    }
    function chatsList() {
        const view = child("leftViewLoader").item
        verify(view !== null && view.showUpdateBanner !== undefined, "no chats list")
        return view
    }
    function activate() {
        tryVerify(() => {
            if (!win.active)
                win.requestActivate()
            return win.active
        }, 10000)
    }
    function announce(aVersion, aNotes) {
        verify(settingsBench.serviceAnnounces(packageUrl, aVersion, "2026-05-19T12:00:00.000Z", aNotes))
        tryVerify(() => win.isUpdateModalVisible, 10000)
    }
    function closeBanner() {
        mouseClick(part("closeArea"))
        tryVerify(() => !win.isUpdateModalVisible, 10000)
        verify(!child("updateLayer").visible)
    }
    // The reminder row of the chats list shown now brings the layer back, animated from its start.
    function reopenFromTheReminder() {
        const placeholder = findChild(chatsList(), "updatePlaceholder")
        verify(placeholder !== null)
        tryVerify(() => placeholder.visible && placeholder.height === 40, 10000)
        const started = animationSpy.count
        mouseClick(placeholder)
        tryVerify(() => win.isUpdateModalVisible, 10000)
        compare(animationSpy.count, started + 1)
    }

    function initTestCase() {
        viewBench.watchWarnings()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        win.width = 1000
        win.height = 640
        animationSpy.target = findChild(child("updateLayer"), "updaterVisibleAnim")
        verify(animationSpy.target !== null)
    }
    function cleanupTestCase() {
        if (win)
            destroyWindow(win)
    }

    function test_1_anAnnouncementOverTheSignInScreen() {
        win.showLoginView()
        compare(child("mainStackLayout").currentIndex, 2)
        verify(!child("updateLayer").visible)
        verify(!win.hasPendingUpdate)
        activate()
        mouseClick(child("usernameField"))
        tryVerify(() => inside(win.activeFocusItem, child("usernameField")), 10000)
        const focused = win.activeFocusItem

        announce("9.1.0", "- One\r\n- Two")
        compare(animationSpy.count, 1)
        verify(win.hasPendingUpdate)
        compare(box().versionTextBody, "9.1.0")
        compare(box().notesLines, ["One", "Two"])
        compare(box().packageUrl, packageUrl)
        verify(box().dateTextBody.endsWith("May 2026"), box().dateTextBody)
        const layer = child("updateLayer")
        verify(layer.visible)
        compare(layer.z, 2000)
        verify(Qt.colorEqual(child("updateDimmer").color, Qt.rgba(0, 0, 0, 0.35)))
        // Centred, at its own size in a large window.
        compare(box().width, 400)
        compare(box().height, box().implicitHeight)
        compare(box().x, (win.width - 400) / 2)
        tryVerify(() => !animationSpy.target.running, 10000)
        compare(box().scale, 1)
        compare(box().opacity, 1)

        // Clicks outside the banner reach nothing below it.
        const password = child("passwordField")
        const requests = viewBench.signInRequests()
        mouseClick(password)
        mouseClick(password, password.width / 2, password.height / 2, Qt.RightButton)
        mouseClick(child("loginButtonArea"))
        verify(!password.activeFocus)
        compare(viewBench.signInRequests(), requests)
        verify(win.isUpdateModalVisible)

        // The keyboard stays in the banner; Escape closes it and the focus goes back.
        tryVerify(() => part("closeSquare").activeFocus, 10000)
        keyClick(Qt.Key_Tab)
        verify(part("installButton").activeFocus)
        keyClick(Qt.Key_Tab)
        verify(part("closeSquare").activeFocus)
        keyClick(Qt.Key_Backtab)
        verify(part("installButton").activeFocus)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !win.isUpdateModalVisible, 10000)
        tryVerify(() => win.activeFocusItem === focused, 10000)
        // Nothing else brings it back.
        verify(!child("updateLayer").visible)
    }

    function test_2_theRemindersLayerAsItWasLeft() {
        viewBench.startState()
        tryCompare(child("mainStackLayout"), "currentIndex", 3, 20000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contactChats.rowCount() === 6, 60000)
        verify(chatsList().hasUpdateAvailable)
        verify(win.updateReminderSignalSource === chatsList())

        reopenFromTheReminder()
        compare(box().versionTextBody, "9.1.0")
        compare(box().notesLines, ["One", "Two"])
        // The install click asks for the package; its progress comes back through the window.
        const asked = settingsBench.packageDownloads().length
        mouseClick(part("installArea"))
        compare(settingsBench.packageDownloads().length, asked + 1)
        compare(settingsBench.packageDownloads()[asked], packageUrl)
        verify(settingsBench.downloadProgresses(50, 200))
        compare(part("progressText").text, "25.0%")
        closeBanner()
        // A running download keeps updating the hidden card.
        verify(settingsBench.downloadProgresses(100, 200))
        reopenFromTheReminder()
        verify(part("containerProgress").visible)
        verify(!part("installButton").visible)
        compare(part("progressText").text, "50.0%")

        // A failed download brings the button back with its line.
        verify(settingsBench.requestFails("Connection closed"))
        verify(part("installButton").visible)
        verify(part("errorText").visible)
        verify(!part("containerProgress").visible)
        // A package that fails its check does too.
        mouseClick(part("installArea"))
        verify(!part("errorText").visible)
        const count = settingsBench.packageDownloads().length
        verify(settingsBench.downloadEnds(count - 1))
        compare(settingsBench.packageDownloads().length, count + 1, "its signature is asked for")
        verify(!part("installButton").visible)
        verify(settingsBench.downloadEnds(count))
        verify(part("installButton").visible)
        verify(part("errorText").visible)
        // With no download running, a failed check leaves the card as it is.
        verify(settingsBench.requestFails("204 - No updates available"))
        verify(part("installButton").visible)
        verify(part("errorText").visible)
        closeBanner()
    }

    function test_3_theReminderAfterATabSwitch() {
        const before = chatsList()
        mouseClick(child("callsTabButton"))
        tryVerify(() => child("leftViewLoader").item !== null && child("leftViewLoader").item.showUpdateBanner === undefined, 10000)
        verify(!win.updateReminderSignalSource, "the chats list left behind is forgotten")
        mouseClick(child("chatsTabButton"))
        tryVerify(() => child("leftViewLoader").item !== null && child("leftViewLoader").item.showUpdateBanner !== undefined, 10000)
        verify(chatsList() !== before)
        verify(chatsList().hasUpdateAvailable)
        verify(win.updateReminderSignalSource === chatsList())
        reopenFromTheReminder()
        closeBanner()
    }

    function test_4_aSecondAnnouncementResets() {
        reopenFromTheReminder()
        box().updateProgress(50, 200)
        const started = animationSpy.count
        announce("9.2.0", "* Three")
        compare(animationSpy.count, started + 1)
        compare(box().versionTextBody, "9.2.0")
        compare(box().notesLines, ["Three"])
        verify(part("installButton").visible)
        verify(!part("containerProgress").visible)
        compare(part("progress").width, 0)
        compare(part("progressText").text, "0%")
        closeBanner()
    }

    function test_5_theBannerIsCutToALowWindow() {
        const lines = []
        for (let i = 1; i <= 30; ++i)
            lines.push("- Change " + i)
        announce("9.3.0", lines.join("\n"))
        tryVerify(() => box().implicitHeight > 480 - 32, 10000)
        win.height = 480
        tryCompare(box(), "height", 480 - 32)
        compare(box().width, 400)
        compare(box().y, 16)
        win.height = 640
        tryCompare(box(), "height", Math.min(box().implicitHeight, 640 - 32))
        closeBanner()
    }
}
