import QtQuick
import QtTest
import velkora.settingsManager 1.0
import "../support"

// The splash screen inside the main window: the host's version, and the hidden reset every fifth
// click, with its two answers.
ViewTestCase {
    id: testCase
    name: "SplashScreen"

    property var win: null
    readonly property int restartEvent: 1004

    function initTestCase() {
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
    }

    function cleanupTestCase() {
        destroyWindow(win)
    }

    function child(name) {
        const item = findChild(win.contentItem, name)
        verify(item !== null, "no item " + name)
        return item
    }

    // The pop-up is made at the first question.
    function resetDialog() {
        const loader = child("resetDialogLoader")
        verify(loader.item !== null, "no reset dialog yet")
        return loader.item
    }

    function clickSplash(times) {
        for (let i = 0; i < times; ++i)
            mouseClick(child("splashScreen"), 30 + i, 40)
    }

    function test_1_showsTheLogoAndTheHostsVersion() {
        compare(child("versionText").text, "Version 4.12.7")
        compare(child("versionText").textFormat, Text.PlainText)
        compare(child("logo").sourceSize.width, 90)
        // Read once the event loop runs with the splash shown.
        tryVerify(() => String(child("logo").source) === "qrc:/FlavorAssets/icons/logo.dark.svg", 10000)
        tryCompare(child("logo"), "status", Image.Ready)
    }

    function test_2_theFifthClickAsksAndCancelChangesNothing() {
        viewBench.setSetting("Preferences/textSize", 17)
        clickSplash(4)
        compare(child("resetDialogLoader").item, null)
        clickSplash(1)
        const dialog = resetDialog()
        tryVerify(() => dialog.opened)
        compare(dialog.width, 320)
        compare(dialog.height, 150)
        verify(dialog.text.indexOf("Are you sure you want to reset all application settings?") === 0)
        mouseClick(findChild(dialog.contentItem, "cancel"))
        tryVerify(() => !dialog.opened)
        compare(viewBench.hostEventCount(restartEvent), 0)
        compare(viewBench.setting("Preferences/textSize"), 17)
    }

    function test_3_fiveMoreClicksAskAgainAndConfirmResetsAndRestarts() {
        const dialog = resetDialog()
        // The counter went on from five: the next click starts a new count of one.
        clickSplash(4)
        compare(dialog.opened, false)
        clickSplash(1)
        tryVerify(() => dialog.opened)
        mouseClick(findChild(dialog.contentItem, "confirm"))
        tryVerify(() => !dialog.opened)
        compare(viewBench.hasSetting("Preferences/textSize"), false)
        tryVerify(() => viewBench.hostEventCount(restartEvent) === 1, 10000)
        compare(viewBench.hostEvents()[0].args.length, 0)
    }

    function test_4_theCounterIsNotResetByLeavingTheScreen() {
        const dialog = resetDialog()
        clickSplash(3)
        child("mainStackLayout").currentIndex = 2
        child("mainStackLayout").currentIndex = 0
        clickSplash(2)
        tryVerify(() => dialog.opened)
        dialog.rejected()
        tryVerify(() => !dialog.opened)
    }
}
