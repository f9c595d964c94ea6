import QtQuick
import QtTest
import velkora.application 1.0
import velkora.stateManagerKeld 1.0

// The "About" page over the profile's real settings file and the real state manager, whose
// update client records its checks: the version and build texts, the beta box by a table of
// how it came to be shown and what the user did, the stage written and the check run on joining,
// and the click count reset only by a new page.
PagesCase {
    id: testCase
    name: "About"

    function part(aName) {
        const found = findChild(page(), aName)
        verify(found !== null, "no " + aName)
        return found
    }
    function clickVersion(aTimes) {
        for (let i = 0; i < aTimes; ++i)
            mouseClick(part("versionRow"))
    }
    function stage() {
        return Number(viewBench.setting("Preferences/stage"))
    }
    function boxShows(aBeta) {
        verify(part("betaBox").visible)
        // A box just shown is laid out before its button can be clicked.
        tryVerify(() => part("betaBox").width === 360 && part("betaBox").height === 150
                        && part("betaButton").width === 80, 10000)
        waitForItemPolished(part("betaBox").parent)
        compare(part("betaHeading").text, aBeta ? "Leave Beta Program" : "Join Our Beta Program!")
        compare(part("betaButton").mText, aBeta ? "Leave Beta" : "Join Beta")
        compare(part("betaDescription").text, aBeta
                ? "Leaving the beta program means you\u2019ll no longer receive early access to new features. Are you sure you want to leave?"
                : "Join our beta program to get early access to new features and help us improve! Would you like to join?")
    }

    function init() {
        viewBench.watchWarnings()
        viewBench.setSetting("Preferences/stage", 0)
    }

    function test_1_versionAndBuild() {
        openPage("about")
        compare(part("title").text, "About")
        compare(part("detailsHeading").text, "App details")
        compare(part("detailsHeading").font.capitalization, Font.AllUppercase)
        compare(findChild(part("versionRow"), "title").text, "Version")
        compare(findChild(part("versionRow"), "value").text, "4.12.7")
        compare(findChild(part("versionRow"), "value").text, TLApp.applicationVersion)
        compare(part("versionRow").mTopRadius, 10)
        compare(findChild(part("buildRow"), "title").text, "Built on")
        const built = findChild(part("buildRow"), "value").text
        compare(built, StateManagerKeld.buildDateTime)
        verify(/^[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}$/.test(built), built)
        compare(part("buildRow").mBottomRadius, 10)
        verify(!part("betaBox").visible)
    }

    function test_2_theBetaBox_data() {
        return [
            { tag: "eight clicks keep it hidden", stage: 0, clicks: 8, shown: false },
            { tag: "the ninth click shows it, join", stage: 0, clicks: 9, shown: true, beta: false,
              afterStage: 2, afterShown: true, afterBeta: true, check: true },
            { tag: "a beta tester sees it, leave", stage: 2, clicks: 0, shown: true, beta: true,
              afterStage: 0, afterShown: false, check: false },
            { tag: "a beta tester after nine clicks, leave", stage: 2, clicks: 9, shown: true, beta: true,
              afterStage: 0, afterShown: true, afterBeta: false, check: false },
            { tag: "release candidate", stage: 1, clicks: 9, shown: true, beta: false,
              afterStage: 2, afterShown: true, afterBeta: true, check: true },
            { tag: "alpha", stage: 3, clicks: 0, shown: false },
            { tag: "test", stage: 4, clicks: 9, shown: true, beta: false,
              afterStage: 2, afterShown: true, afterBeta: true, check: true },
        ]
    }
    function test_2_theBetaBox(data) {
        viewBench.setSetting("Preferences/stage", data.stage)
        openPage("about")
        clickVersion(data.clicks)
        compare(part("betaBox").visible, data.shown)
        if (!data.shown)
            return
        boxShows(data.beta)
        const checks = settingsBench.updateChecks().length
        mouseClick(part("betaButton"))
        compare(stage(), data.afterStage)
        compare(part("betaBox").visible, data.afterShown)
        if (data.afterShown)
            boxShows(data.afterBeta)
        if (data.check) {
            tryVerify(() => settingsBench.updateChecks().length === checks + 1, 10000)
            compare(settingsBench.updateChecks()[checks], 2)
        } else {
            compare(settingsBench.updateChecks().length, checks, "leaving runs no check")
        }
    }

    function test_3_aBetaTesterLeavesThenClicksNineTimes() {
        viewBench.setSetting("Preferences/stage", 2)
        openPage("about")
        boxShows(true)
        clickVersion(4)
        mouseClick(part("betaButton"))
        compare(stage(), 0)
        verify(!part("betaBox").visible)
        clickVersion(4)
        verify(!part("betaBox").visible, "eight clicks in all")
        clickVersion(1)
        boxShows(false)
    }

    function test_5_theTabChain() {
        viewBench.setSetting("Preferences/stage", 2)
        openPage("about")
        boxShows(true)
        activate()
        const button = part("betaButton")
        button.forceActiveFocus()
        tryVerify(() => win.activeFocusItem === button, 10000)
        // The beta button is the page's one stop: the next leaves the page for the tab bar.
        compare(viewBench.tabWalk(win, 1), ["chatsTabButton"])
    }

    function test_4_aNewPageResetsTheCount() {
        openPage("about")
        const shown = page()
        clickVersion(5)
        // The same category again keeps the page and its count.
        mouseClick(category("about"))
        verify(page() === shown)
        compare(page().betaTesterCount, 5)
        clickVersion(4)
        boxShows(false)
        // Another page and back: counting starts again.
        openPage("about")
        verify(page() !== shown)
        compare(page().betaTesterCount, 0)
        clickVersion(8)
        verify(!part("betaBox").visible)
        clickVersion(1)
        verify(part("betaBox").visible)
    }
}
