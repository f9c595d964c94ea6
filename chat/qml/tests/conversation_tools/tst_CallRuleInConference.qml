import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0

// The header's call buttons while the user is in a conference (a process of its own: the
// conference's supervision outlives the status).
ToolsCase {
    id: testCase
    name: "CallRuleInConference"

    function initTestCase() {
        signIn()
        addGroup()
        verify(notificationBench.serverSetsPresence(102, 1))
        tryVerify(() => notificationBench.contactStatus(102) === 1, 20000, "bob is not online")
    }

    function cleanupTestCase() {
        destroyWindow(win)
    }

    function callButtonsEnabled() {
        const video = child("videoCallButton").enabled
        compare(child("audioCallButton").enabled, video)
        return video
    }

    // In a conference the user entered: only its supervisor calls, the partner's rule still
    // holding.
    function test_theCallRuleInAConference_data() {
        const rows = []
        for (const role of [1, 2]) {
            const supervisor = role === 2
            rows.push({ tag: "online person, role " + role, dbid: 102, role: role, enabled: supervisor })
            rows.push({ tag: "offline person, role " + role, dbid: 103, role: role, enabled: false })
            rows.push({ tag: "group, role " + role, dbid: group, role: role, enabled: supervisor })
        }
        return rows
    }
    function test_theCallRuleInAConference(data) {
        openInMain(data.dbid)
        verify(StateManagerKeld.enterInConference("room-1", "Weekly", data.role, "", 1, false, true))
        tryCompare(StateManagerKeld, "status", 3, 10000)
        compare(StateManagerKeld.confSupervisor, data.role === 2)
        tryVerify(() => callButtonsEnabled() === data.enabled, 10000)
        StateManagerKeld.status = 1
        tryCompare(StateManagerKeld, "status", 1, 10000)
        tryVerify(() => callButtonsEnabled() === (data.dbid !== 103), 10000)
    }

}
