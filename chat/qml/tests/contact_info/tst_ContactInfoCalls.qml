import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.zevUtility 1.0

// The pane's call buttons: when they are enabled, by the partner's presence, the group, the
// user's own presence and the call being set up; a person's call starts at once.
ContactInfoCase {
    id: testCase
    name: "ContactInfoCalls"

    function initTestCase() {
        signIn()
        // Bob is online on another node; carol stays offline.
        verify(notificationBench.serverSetsPresence(102, 1))
        tryVerify(() => notificationBench.contactStatus(102) === 1, 20000, "bob is not online")
    }

    function cleanupTestCase() {
        destroyWindow(win)
    }

    function callButtonsEnabled() {
        const video = paneChild("videoButton").enabled
        compare(paneChild("audioButton").enabled, video)
        return video
    }

    // Without a conference of the user's own: the partner and the user's presence decide.
    function test_a_theCallRule_data() {
        const rows = []
        for (const own of [1, 2, 101, 102, 0, 3, 5]) {
            const allowed = ZevUtility.statusAllowsCalls(own)
            rows.push({ tag: "online person, own " + own, dbid: 102, own: own, enabled: allowed })
            rows.push({ tag: "offline person, own " + own, dbid: 103, own: own, enabled: false })
            rows.push({ tag: "group, own " + own, dbid: 4502, own: own, enabled: allowed })
        }
        return rows
    }
    function test_a_theCallRule(data) {
        showPane(data.dbid)
        StateManagerKeld.status = data.own
        tryCompare(StateManagerKeld, "status", data.own, 10000)
        verify(!StateManagerKeld.confSupervisor)
        verify(!StateManagerKeld.calling)
        tryVerify(() => callButtonsEnabled() === data.enabled, 10000)
        StateManagerKeld.status = 1
        tryCompare(StateManagerKeld, "status", 1, 10000)
    }

    // In a conference the user entered, as the conference application reports it: only its
    // supervisor calls, the partner's rule still holding.
    function test_a_theCallRuleInAConference_data() {
        const rows = []
        for (const role of [1, 2]) {
            const supervisor = role === 2
            rows.push({ tag: "online person, role " + role, dbid: 102, role: role, enabled: supervisor })
            rows.push({ tag: "offline person, role " + role, dbid: 103, role: role, enabled: false })
            rows.push({ tag: "group, role " + role, dbid: 4502, role: role, enabled: supervisor })
        }
        return rows
    }
    function test_a_theCallRuleInAConference(data) {
        showPane(data.dbid)
        verify(StateManagerKeld.enterInConference("room-1", "Weekly", data.role, "", 1, false, true))
        tryCompare(StateManagerKeld, "status", 3, 10000)
        compare(StateManagerKeld.confSupervisor, data.role === 2)
        tryVerify(() => callButtonsEnabled() === data.enabled, 10000)
        StateManagerKeld.status = 1
        tryCompare(StateManagerKeld, "status", 1, 10000)
        tryVerify(() => callButtonsEnabled() === (data.dbid !== 103), 10000)
    }

    // Last: the call stays under way, as the server answers nothing.
    function test_b_aPersonsCallStartsAtOnceAndDisablesTheButtons() {
        showPane(102)
        verify(callButtonsEnabled())
        const profiles = viewBench.logCount("StateManagerKeld::sendProfileReqMessage")
        mouseClick(paneChild("audioButton"))
        tryVerify(() => StateManagerKeld.calling, 10000)
        verify(!paneChild("callConfirmDialog").visible)
        compare(viewBench.logCount("StateManagerKeld::sendProfileReqMessage"), profiles + 1)
        tryVerify(() => !callButtonsEnabled(), 10000)
        // A group's buttons too, while the call is set up.
        showPane(4502)
        verify(!callButtonsEnabled())
        mouseClick(paneChild("videoButton"))
        verify(!paneChild("callConfirmDialog").visible)
    }
}
