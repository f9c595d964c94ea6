import QtQuick
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import "../conversation_tools"

// The bar in place of the composer of a chat that can no longer be written to: a removed person
// with the way back onto the preferred list (the addition at the views' test server, the
// server's list clearing the mark), a group the user left, and a multi-selection over it.
ToolsCase {
    id: testCase
    name: "AddContactBar"

    function initTestCase() {
        signIn()
        addGroup()
        viewBench.storeMessages(103, [{ sn: 9801, text: "before the removal" }])
    }
    function cleanupTestCase() {
        destroyWindow(win)
    }

    function removePerson(aDbid) {
        const changes = directoryBench.prefChanges().length
        StateManagerKeld.removeContact(aDbid)
        tryVerify(() => directoryBench.prefChanges().length === changes + 1, 20000)
        tryVerify(() => view().contact.isEliminated, 20000, "the chat is not marked")
    }

    function test_a_aRemovedPersonIsAddedBack() {
        openInMain(103)
        verify(!child("addContactBar").visible)
        verify(child("messageBar").visible)
        removePerson(103)
        const bar = child("addContactBar")
        verify(bar.visible)
        verify(!child("messageBar").visible)
        tryCompare(bar, "height", 100)
        tryCompare(bar, "width", view().width)
        compare(child("addContactText").text,
                "You cannot send messages to this contact because they are not on your preferred list.")
        compare(child("addContactText").maximumLineCount, 2)
        const button = child("addContactBtn")
        verify(button.visible)
        compare(button.mText, "Add contact")
        tryCompare(button, "width", 100)
        tryCompare(button, "height", 30)
        const changes = directoryBench.prefChanges().length
        mouseClick(button)
        tryVerify(() => directoryBench.prefChanges().length === changes + 1, 20000, "no addition at the server")
        const change = directoryBench.prefChanges()[changes]
        verify(change.add)
        compare(change.ids, [103])
        // The server's new list clears the mark: the composer is back in the same view.
        const shown = view()
        tryVerify(() => !shown.contact.isEliminated, 20000, "the mark stays")
        compare(view(), shown)
        verify(!child("addContactBar").visible)
        verify(child("messageBar").visible)
    }

    function test_b_aSelectionHidesTheBarAndItsEndBringsItBack() {
        openInMain(102)
        removePerson(102)
        verify(child("addContactBar").visible)
        child("selectionBar").visible = true
        verify(!child("addContactBar").visible)
        verify(!child("messageBar").visible)
        child("chatList").closeSelection()
        tryVerify(() => !child("selectionBar").visible, 10000)
        verify(child("addContactBar").visible)
    }

    function test_c_aGroupLeftHasTheTextAndNoButton() {
        openInMain(group)
        verify(!child("addContactBar").visible)
        verify(groupBench.serverSetsMembers(group, [{ dbid: 104, admin: true }, { dbid: 105, admin: false }]))
        tryVerify(() => view().contact.isEliminated, 20000, "the group is not marked")
        const bar = child("addContactBar")
        verify(bar.visible)
        compare(child("addContactText").text,
                "You cannot send messages to this group because you are no longer a participant.")
        verify(!child("addContactBtn").visible)
        verify(!child("messageBar").visible)
    }
}
