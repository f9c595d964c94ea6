import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.settingsManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"
import "CallLog.js" as CallLog

// The conference entry pop-up of the calls pane in the main window over the signed-in profile:
// the button's enabling, Return against the keypad's Enter, what reaches the host's Start event
// by role and PIN switch, closing only on success, the hidden passive-role toggle counted from
// each opening, the fallback from a hidden "Passive", the values kept across openings and the Tab
// chain.
ViewTestCase {
    id: testCase
    name: "EnterConference"

    property var win: null

    function initTestCase() {
        viewBench.watchWarnings()
        verify(viewBench.storeCalls(CallLog.calls(Date.now())))
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        win.width = 900
        win.height = 700
        viewBench.startState()
        tryCompare(findChild(win.contentItem, "mainStackLayout"), "currentIndex", 3, 10000)
        tryVerify(() => win.isConnected, 60000)
        mouseClick(findChild(win.contentItem, "callsTabButton"))
        tryVerify(() => callsView() !== null, 10000)
        tryCompare(findChild(callsView(), "listArea"), "opacity", 1, 10000)
    }

    function cleanupTestCase() {
        destroyWindow(win)
    }

    // The keys go to the main window (an entered conference may have moved the activation away).
    function activate() {
        tryVerify(() => {
            if (!win.active)
                win.requestActivate()
            return win.active
        }, 10000)
    }

    function init() {
        viewBench.watchWarnings()
        activate()
        viewBench.clearHostEvents()
        if (StateManagerKeld.status !== 1)
            StateManagerKeld.status = 1
        tryVerify(() => !StateManagerKeld.inConference, 10000)
        SettingsManager.passiveRole = false
        if (popup().visible) {
            popup().close()
            tryVerify(() => !popup().visible, 10000)
        }
    }

    function callsView() {
        const item = findChild(win.contentItem, "leftViewLoader").item
        return item && item.mNewCall !== undefined ? item : null
    }
    function popup() {
        return findChild(callsView(), "enterConference")
    }
    function control(aName) {
        return findChild(popup().contentItem, aName)
    }
    function open() {
        mouseClick(findChild(callsView(), "enterConferenceButton"))
        tryVerify(() => popup().opened, 10000)
        tryVerify(() => control("conferenceTxtFld").activeFocus, 10000)
    }
    function typeName(aText) {
        control("conferenceTxtFld").selectAll()
        keyClick(Qt.Key_Delete)
        for (const character of aText)
            keySequence(character)
        compare(control("conferenceTxtFld").text, aText)
    }
    function startFields() {
        tryVerify(() => viewBench.hostEventCount(2002) === 1, 10000, "no Start at the host")
        const start = viewBench.hostEvents()[0]
        compare(start.args[0], "conf")
        compare(start.args[1], "-q")
        return notificationBench.conferenceFields(start.args[2])
    }
    // A click on the free background: beside the title.
    function clickBackground() {
        const title = control("title")
        mouseClick(popup().background, 5, 5)
        return title
    }

    function test_a_theButtonNeedsAName() {
        open()
        const button = control("participateBtn")
        const name = control("conferenceTxtFld")
        compare(name.text, "")
        compare(name.placeholderText, "Conference name")
        verify(!button.enabled)
        keyClick(Qt.Key_Return)
        compare(viewBench.hostEventCount(2002), 0)
        verify(popup().opened)
        keySequence("a")
        verify(button.enabled)
        keyClick(Qt.Key_Backspace)
        verify(!button.enabled)
    }

    function test_b_returnEntersTheKeypadsEnterDoesNot() {
        open()
        typeName("weekly")
        keyClick(Qt.Key_Enter, Qt.KeypadModifier)
        compare(viewBench.hostEventCount(2002), 0)
        verify(popup().opened)
        keyClick(Qt.Key_Return)
        const fields = startFields()
        compare(fields[3], "weekly")
        tryVerify(() => !popup().visible, 10000)
    }

    function test_c_theArgumentsByRoleAndPin_data() {
        return [
            { tag: "normal, no PIN", role: "normalBtn", passive: false, pin: false, pinText: "", roleField: "1", video: true },
            // A PIN typed and then hidden by its switch is not sent.
            { tag: "normal, PIN hidden", role: "normalBtn", passive: false, pin: false, pinText: "4711", roleField: "1", video: false },
            { tag: "supervisor with PIN", role: "supervisorBtn", passive: false, pin: true, pinText: "2468", roleField: "2", video: true },
            { tag: "passive with PIN", role: "passiveBtn", passive: true, pin: true, pinText: "1357", roleField: "3", video: false }
        ]
    }
    function test_c_theArgumentsByRoleAndPin(data) {
        SettingsManager.passiveRole = data.passive
        open()
        typeName("room-" + data.tag.replace(/[^a-z]/g, ""))
        const pinSwitch = control("pinSwitch")
        const pinField = control("pinTxtFld")
        if (!pinSwitch.checked)
            mouseClick(pinSwitch)
        verify(pinSwitch.checked)
        verify(pinField.enabled)
        compare(pinField.opacity, 1)
        compare(pinField.echoMode, TextInput.Password)
        compare(pinField.maximumLength, 50)
        pinField.text = data.pinText
        if (!data.pin) {
            mouseClick(pinSwitch)
            verify(!pinField.enabled)
            compare(pinField.opacity, 0)
            // The text stays in the hidden field.
            compare(pinField.text, data.pinText)
        }
        const videoSwitch = control("videoSwitch")
        if (videoSwitch.checked !== data.video)
            mouseClick(videoSwitch)
        mouseClick(control(data.role))
        verify(control(data.role).checked)
        mouseClick(control("participateBtn"))
        const fields = startFields()
        compare(fields[0], data.roleField)
        compare(fields[1], "alice")
        compare(fields[3], control("conferenceTxtFld").text)
        compare(fields[4], data.pin ? data.pinText : "")
        compare(fields[9], data.video ? "0" : "1")
        tryVerify(() => !popup().visible, 10000)
        // A conference entered by name is a standard one, and never makes the user its supervisor.
        tryCompare(StateManagerKeld, "status", 4, 10000)
        verify(!StateManagerKeld.confSupervisor)
    }

    function test_d_aRefusedEntryLeavesThePopupAsItWas() {
        open()
        typeName("first")
        mouseClick(control("supervisorBtn"))
        mouseClick(control("participateBtn"))
        startFields()
        tryVerify(() => !popup().visible, 10000)
        tryCompare(StateManagerKeld, "inConference", true, 10000)
        // While in the conference the pane's button is disabled; opened all the same, the pop-up
        // stays open and unchanged.
        verify(!findChild(callsView(), "enterConferenceButton").enabled)
        popup().open()
        tryVerify(() => popup().opened, 10000)
        typeName("second")
        mouseClick(control("participateBtn"))
        keyClick(Qt.Key_Return)
        compare(viewBench.hostEventCount(2002), 1)
        verify(popup().opened)
        compare(control("conferenceTxtFld").text, "second")
        verify(control("supervisorBtn").checked)
    }

    function test_e_thePassiveToggleCountsFromEachOpening() {
        const props = findChild(popup(), "passiveProps")
        open()
        compare(props.counter, 0)
        verify(!control("passiveBtn").enabled)
        compare(control("passiveBtn").opacity, 0)
        for (let i = 1; i <= 4; ++i) {
            clickBackground()
            compare(props.counter, i)
        }
        verify(!SettingsManager.passiveRole)
        // Clicks on the controls do not count.
        mouseClick(control("videoSwitch"))
        mouseClick(control("videoSwitch"))
        compare(props.counter, 4)
        // Closed and opened: the count starts over.
        keyClick(Qt.Key_Escape)
        tryVerify(() => !popup().visible, 10000)
        open()
        compare(props.counter, 0)
        for (let i = 1; i <= 4; ++i)
            clickBackground()
        verify(!SettingsManager.passiveRole)
        clickBackground()
        compare(props.counter, 5)
        verify(SettingsManager.passiveRole)
        verify(control("passiveBtn").enabled)
        compare(control("passiveBtn").opacity, 1)
        compare(viewBench.setting("Other/passiveRole"), true)
        // The next click starts the count again, and five more hide the option.
        clickBackground()
        compare(props.counter, 1)
        for (let i = 2; i <= 5; ++i)
            clickBackground()
        verify(!SettingsManager.passiveRole)
        verify(!control("passiveBtn").enabled)
    }

    function test_f_aHiddenPassiveFallsBackToNormal() {
        SettingsManager.passiveRole = true
        open()
        typeName("fallback")
        mouseClick(control("passiveBtn"))
        verify(control("passiveBtn").checked)
        SettingsManager.passiveRole = false
        verify(!control("passiveBtn").enabled)
        verify(!control("passiveBtn").checked)
        verify(control("normalBtn").checked)
        mouseClick(control("participateBtn"))
        compare(startFields()[0], "1")
    }

    function test_g_theValuesStayAcrossOpenings() {
        open()
        typeName("kept")
        const pinSwitch = control("pinSwitch")
        if (!pinSwitch.checked)
            mouseClick(pinSwitch)
        control("pinTxtFld").text = "999"
        if (control("videoSwitch").checked)
            mouseClick(control("videoSwitch"))
        mouseClick(control("supervisorBtn"))
        // A press outside closes without entering.
        mouseClick(win.contentItem, 5, win.height - 5)
        tryVerify(() => !popup().visible, 10000)
        compare(viewBench.hostEventCount(2002), 0)
        open()
        compare(control("conferenceTxtFld").text, "kept")
        verify(control("pinSwitch").checked)
        compare(control("pinTxtFld").text, "999")
        verify(!control("videoSwitch").checked)
        verify(control("supervisorBtn").checked)
        verify(!control("normalBtn").checked)
    }

    function test_h_theTabChain() {
        SettingsManager.passiveRole = true
        open()
        typeName("chain")
        if (!control("pinSwitch").checked)
            mouseClick(control("pinSwitch"))
        control("conferenceTxtFld").forceActiveFocus()
        compare(viewBench.tabWalk(win, 7),
                ["pinSwitch", "pinTxtFld", "videoSwitch", "normalBtn", "supervisorBtn", "passiveBtn", "participateBtn"])
        // With the PIN switch off and no passive role, both leave the chain.
        mouseClick(control("pinSwitch"))
        SettingsManager.passiveRole = false
        control("conferenceTxtFld").forceActiveFocus()
        compare(viewBench.tabWalk(win, 5), ["pinSwitch", "videoSwitch", "normalBtn", "supervisorBtn", "participateBtn"])
    }
}
