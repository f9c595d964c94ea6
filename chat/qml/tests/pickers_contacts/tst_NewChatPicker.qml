import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import "../support"

// The new chat panel of the chats list in the main window over the signed-in profile, on the
// shared contact proxy of the model manager: a contact opened from page 1, the walk through the
// group pages, the new group's request at the views' KELD test server, and the resets on showing
// and hiding.
ViewTestCase {
    id: testCase
    name: "NewChatPicker"

    property var win: null

    function initTestCase() {
        viewBench.watchWarnings()
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        win.width = 1000
        win.height = 800
        viewBench.startState()
        tryCompare(child("mainStackLayout"), "currentIndex", 3, 10000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contacts.rowCount() === 6, 60000)
        tryVerify(() => !chatsView().syncing, 60000)
    }
    function cleanupTestCase() {
        destroyWindow(win)
    }
    function cleanup() {
        if (picker() && picker().visible) {
            picker().close()
            tryVerify(() => !picker().visible, 10000)
        }
        ModelManager.contacts.clearSelection()
        checkWarnings()
    }

    function child(aName) {
        return findChild(win.contentItem, aName)
    }
    function chatsView() {
        return child("leftViewLoader").item
    }
    function picker() {
        return findChild(chatsView(), "newChatPicker")
    }
    function part(aName) {
        return findChild(picker().contentItem, aName)
    }
    // The page aIndex shown and at rest: a click during the slide would land beside its rows.
    function onPage(aIndex) {
        const swipe = part("swipeView")
        tryCompare(swipe, "currentIndex", aIndex, 10000)
        const page = part("page" + (aIndex + 1))
        tryVerify(() => page.visible && page.mapToItem(swipe, 0, 0).x === 0 && !swipe.contentItem.moving, 10000,
                  "page " + (aIndex + 1) + " at rest")
    }
    function page() {
        return part("swipeView").currentIndex
    }
    function mainChat() {
        const contact = ModelManager.mainWindowChatContact
        return contact ? contact.DBID : -1
    }
    function activate() {
        tryVerify(() => {
            if (!win.active)
                win.requestActivate()
            return win.active
        }, 10000)
    }
    function show() {
        activate()
        mouseClick(findChild(chatsView(), "newChatButton"))
        tryVerify(() => picker().opened, 10000)
        tryCompare(part("mainRect"), "opacity", 1, 10000)
        onPage(0)
    }
    // The rows of aList as shown: their database ids in order.
    function shownIds(aList) {
        const list = part(aList)
        const ids = []
        for (let i = 0; i < list.count; ++i) {
            list.positionViewAtIndex(i, ListView.Contain)
            list.forceLayout()
            const item = list.itemAtIndex(i)
            ids.push(item.mDbid !== undefined ? item.mDbid : item.mDBID)
        }
        return ids
    }
    function rowFor(aList, aDbid) {
        const list = part(aList)
        let found = null
        tryVerify(() => {
            for (let i = 0; i < list.count; ++i) {
                list.positionViewAtIndex(i, ListView.Contain)
                list.forceLayout()
                const item = list.itemAtIndex(i)
                if (item && (item.mDbid === aDbid || item.mDBID === aDbid)) {
                    found = item
                    return true
                }
            }
            return false
        }, 10000, "no row of " + aDbid + " in " + aList)
        return found
    }
    function click(aList, aDbid, aButton) {
        const row = rowFor(aList, aDbid)
        mouseClick(row, row.width / 3, row.height / 2, aButton === undefined ? Qt.LeftButton : aButton)
    }
    function press(aButton) {
        const button = part(aButton)
        verify(button.enabled, aButton + " enabled")
        mouseClick(button)
    }
    function nameOf(aDbid) {
        return ModelManager.getContact(aDbid).displayName
    }
    function createRequestsSince(aFrom) {
        return groupBench.serverGroupRequests().slice(aFrom).filter((aRequest) => aRequest.op === 1)
    }
    function toPage2() {
        press("newGroupBtn")
        onPage(1)
    }
    function toPage3() {
        press("addBtn")
        onPage(2)
    }

    function test_a_aContactOpens_data() {
        return [
            { tag: "left click", button: Qt.LeftButton, dbid: 103 },
            { tag: "right click", button: Qt.RightButton, dbid: 105 }
        ]
    }
    function test_a_aContactOpens(data) {
        show()
        compare(part("titleText_p1").text, "New chat")
        compare(part("listView_p1").count, 6)
        click("listView_p1", data.dbid, data.button)
        tryVerify(() => !picker().visible, 10000)
        tryVerify(() => mainChat() === data.dbid, 20000)
    }

    function test_b_theGroupPages() {
        show()
        part("searchBar_p1").text = "car"
        tryCompare(part("listView_p1"), "count", 1, 10000)
        toPage2()
        compare(part("titleText").text, "New group chat")
        tryCompare(part("listView_p2"), "count", 6, 10000)
        verify(!part("addBtn").enabled, "Next waits for a tick")
        // Named in ascending id order, whatever the order of ticking.
        click("listView_p2", 105)
        click("listView_p2", 103)
        compare(part("listOfContactsSelected").text, [nameOf(103), nameOf(105)].join(", "))
        verify(part("addBtn").enabled)
        toPage3()
        compare(part("titleText_p3").text, "New Group Chat")
        compare(shownIds("recapList_p3"), [103, 105])
        verify(!part("createBtn_p3").enabled, "Create waits for a name")
        part("groupNameTxtField").text = "Reviewers"
        verify(part("createBtn_p3").enabled)
        // An untick leaves the list at once; the last one disables Create.
        click("recapList_p3", 103)
        compare(part("recapList_p3").count, 1)
        verify(part("createBtn_p3").enabled)
        click("recapList_p3", 105)
        compare(part("recapList_p3").count, 0)
        verify(!part("createBtn_p3").enabled)
        // Back on page 2: every contact, the ticks as they are now.
        press("cancelBtn_p3")
        onPage(1)
        tryCompare(part("listView_p2"), "count", 6, 10000)
        verify(!part("addBtn").enabled)
        click("listView_p2", 104)
        click("listView_p2", 102)
        toPage3()
        compare(shownIds("recapList_p3"), [102, 104])
        press("cancelBtn_p3")
        onPage(1)
        verify(rowFor("listView_p2", 102).mChecked)
        verify(rowFor("listView_p2", 104).mChecked)
        verify(!rowFor("listView_p2", 103).mChecked)
        // Back on page 1: the selection is gone, page 1's text is kept over an unfiltered list.
        press("backBtn_p2")
        onPage(0)
        compare(ModelManager.contacts.selectedContactsStr, "")
        compare(part("searchBar_p1").text, "car")
        tryCompare(part("listView_p1"), "count", 6, 10000)
        // And on page 2 again nothing is ticked and Next waits.
        toPage2()
        verify(!rowFor("listView_p2", 102).mChecked)
        verify(!part("addBtn").enabled, "no ticks, no Next")
        compare(part("listOfContactsSelected").text, "")
    }

    function test_c_createSendsTheRequest_data() {
        return [
            { tag: "a name", name: "Reviewers", ticks: [106, 103, 105], members: [103, 105, 106] },
            { tag: "blanks only", name: "   ", ticks: [104], members: [104] }
        ]
    }
    function test_c_createSendsTheRequest(data) {
        const before = groupBench.serverGroupRequests().length
        const groups = ModelManager.contacts.rowCount()
        show()
        toPage2()
        for (const id of data.ticks)
            click("listView_p2", id)
        toPage3()
        part("groupNameTxtField").text = data.name
        press("createBtn_p3")
        // Closed at once; the lists change only by the server's answer.
        verify(!picker().opened)
        tryVerify(() => !picker().visible, 10000)
        compare(ModelManager.contacts.rowCount(), groups)
        tryVerify(() => createRequestsSince(before).length === 1, 20000, "no request at the server")
        const request = createRequestsSince(before)[0]
        compare(request.groupId, -1)
        compare(request.groupName, data.name)
        compare(request.members, data.members)
    }

    // A selection the contacts view left in the shared proxy is not the panel's.
    function test_d_aSelectionLeftByAnotherViewDoesNotReachPage2() {
        const proxy = ModelManager.contacts
        for (let row = 0; row < proxy.rowCount(); ++row)
            proxy.selectItemAtRow(row, true)
        verify(proxy.selectedContactsStr !== "")
        const before = groupBench.serverGroupRequests().length
        show()
        toPage2()
        tryCompare(part("listView_p2"), "count", 6, 10000)
        for (const id of [102, 103, 104, 105, 106, 107])
            verify(!rowFor("listView_p2", id).mChecked, "no tick of " + id)
        compare(part("listOfContactsSelected").text, "")
        verify(!part("addBtn").enabled)
        click("listView_p2", 107)
        toPage3()
        compare(shownIds("recapList_p3"), [107])
        part("groupNameTxtField").text = "Only one"
        press("createBtn_p3")
        tryVerify(() => createRequestsSince(before).length === 1, 20000, "no request at the server")
        compare(createRequestsSince(before)[0].members, [107])
    }

    function test_e_reopensOnPage1WithEmptyFields() {
        show()
        part("searchBar_p1").text = "dave"
        toPage2()
        click("listView_p2", 102)
        part("searchBar").text = "bob"
        tryCompare(part("listView_p2"), "count", 1, 10000)
        toPage3()
        part("groupNameTxtField").text = "Left behind"
        keyClick(Qt.Key_Escape)
        tryVerify(() => !picker().visible, 10000)
        compare(ModelManager.contacts.selectedContactsStr, "")
        show()
        compare(part("searchBar_p1").text, "")
        compare(part("groupNameTxtField").text, "")
        compare(part("listView_p1").count, 6)
        toPage2()
        verify(!rowFor("listView_p2", 102).mChecked)
        verify(!part("addBtn").enabled)
    }

    function test_f_page2KeepsItsSearchTextForTheNextVisit() {
        show()
        toPage2()
        part("searchBar").text = "omar"
        keyClick(Qt.Key_Escape)
        tryVerify(() => !picker().visible, 10000)
        show()
        toPage2()
        compare(part("searchBar").text, "omar")
        tryCompare(part("listView_p2"), "count", 6, 10000)
        part("searchBar").text = ""
    }
}
