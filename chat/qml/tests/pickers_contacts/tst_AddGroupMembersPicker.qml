import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import "../contact_info"

// The add-members panel of the info pane of the group the user administers, in the main window
// over the signed-in profile: the potential members the model manager lists, the two pages, the
// request at the views' KELD test server, and the group details the server pushes while the
// panel is open or closed.
ContactInfoCase {
    id: testCase
    name: "AddGroupMembersPicker"

    function initTestCase() {
        signIn()
    }
    function cleanupTestCase() {
        destroyWindow(win)
    }
    function init() {
        viewBench.watchWarnings()
        if (ModelManager.groupChatMembers(adminGroup).rowCount() !== adminGroupMembers.length)
            setMembers(adminGroup, adminGroupMembers)
        if (!pane() || pane().contact.DBID !== adminGroup)
            showPane(adminGroup)
    }
    function cleanup() {
        if (picker().visible) {
            picker().close()
            tryVerify(() => !picker().visible, 10000)
        }
        part("searchBar").text = ""
        checkWarnings()
    }

    function picker() {
        return paneChild("addGroupMembersPicker")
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
    function show() {
        mouseClick(paneChild("addMembersButton"))
        tryVerify(() => picker().opened, 10000)
        tryCompare(part("mainRect"), "opacity", 1, 10000)
        onPage(0)
    }
    function shownIds(aList) {
        const list = part(aList)
        const ids = []
        for (let i = 0; i < list.count; ++i) {
            list.positionViewAtIndex(i, ListView.Contain)
            list.forceLayout()
            ids.push(list.itemAtIndex(i).mDbid)
        }
        return ids.sort()
    }
    function rowFor(aList, aDbid) {
        const list = part(aList)
        let found = null
        tryVerify(() => {
            for (let i = 0; i < list.count; ++i) {
                list.positionViewAtIndex(i, ListView.Contain)
                list.forceLayout()
                const item = list.itemAtIndex(i)
                if (item && item.mDbid === aDbid) {
                    found = item
                    return true
                }
            }
            return false
        }, 10000, "no row of " + aDbid + " in " + aList)
        return found
    }
    function click(aList, aDbid) {
        const row = rowFor(aList, aDbid)
        mouseClick(row, row.width / 3, row.height / 2)
    }
    function press(aButton) {
        verify(part(aButton).enabled, aButton + " enabled")
        mouseClick(part(aButton))
    }
    function addRequestsSince(aFrom) {
        return groupRequestsSince(aFrom).filter((aRequest) => aRequest.op === 4)
    }

    function test_a_onlyNonMembersAreOffered() {
        show()
        compare(part("titleText").text, "Add members")
        // Alice, Bob and Carol are members and Erin no contact; no group is ever offered.
        compare(shownIds("list"), [104, 105, 106, 107])
        verify(!part("addBtn").enabled)
    }

    function test_b_thePagesAndTheRequest() {
        show()
        click("list", 106)
        click("list", 104)
        verify(part("addBtn").enabled)
        press("addBtn")
        onPage(1)
        compare(part("titleText_2").text, "Add members")
        compare(part("selectedContactsList").textFormat, Text.RichText)
        compare(shownIds("recapList"), [104, 106])
        click("recapList", 104)
        compare(shownIds("recapList"), [106])
        verify(part("addBtn_2").enabled)
        click("recapList", 106)
        compare(part("recapList").count, 0)
        verify(!part("addBtn_2").enabled)
        press("cancelBtn_2")
        onPage(0)
        compare(shownIds("list"), [104, 105, 106, 107])
        verify(!rowFor("list", 106).mChecked)
        click("list", 107)
        click("list", 105)
        press("addBtn")
        onPage(1)
        const before = groupBench.serverGroupRequests().length
        press("addBtn_2")
        // Closed at once; the members change only by the server's details.
        verify(!picker().opened)
        tryVerify(() => !picker().visible, 10000)
        compare(ModelManager.groupChatMembers(adminGroup).rowCount(), adminGroupMembers.length)
        tryVerify(() => addRequestsSince(before).length === 1, 20000, "no request at the server")
        const request = addRequestsSince(before)[0]
        compare(request.groupId, adminGroup)
        compare(request.groupName, "Design team")
        compare(request.members, [105, 107])
        // The server's details with them: they are no longer offered.
        setMembers(adminGroup, adminGroupMembers.concat([{ dbid: 105, admin: false }, { dbid: 107, admin: false }]))
        show()
        compare(shownIds("list"), [104, 106])
        verify(!part("addBtn").enabled)
    }

    function test_c_aRemovedMemberIsOfferedAgain() {
        setMembers(adminGroup, adminGroupMembers.filter((aMember) => aMember.dbid !== 103))
        show()
        compare(shownIds("list"), [103, 104, 105, 106, 107])
    }

    function test_d_detailsArrivingWhileOpenStartOver() {
        show()
        click("list", 104)
        click("list", 105)
        press("addBtn")
        onPage(1)
        setMembers(adminGroup, adminGroupMembers.concat([{ dbid: 106, admin: false }]))
        verify(picker().opened)
        onPage(0)
        compare(shownIds("list"), [104, 105, 107])
        verify(!rowFor("list", 104).mChecked)
        verify(!rowFor("list", 105).mChecked)
        verify(!part("addBtn").enabled)
    }

    function test_e_onlyEscapeClosesAndTheSearchStays() {
        show()
        part("searchBar").text = "da"
        tryCompare(part("list"), "count", 1, 10000)
        click("list", 104)
        // A press outside the panel, on the pane's own header.
        const at = picker().contentItem.mapToItem(win.contentItem, 0, 0)
        mouseClick(win.contentItem, at.x - 5 > 0 ? at.x - 5 : 2, 2)
        // A press outside closes a panel at once when its policy says so.
        verify(picker().opened, "a press outside does not close it")
        keyClick(Qt.Key_Escape)
        tryVerify(() => !picker().visible, 10000)
        show()
        compare(part("searchBar").text, "da")
        compare(shownIds("list"), [104])
        verify(!rowFor("list", 104).mChecked)
        verify(!part("addBtn").enabled)
    }
}
