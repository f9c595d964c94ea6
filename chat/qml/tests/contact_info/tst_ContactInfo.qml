import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import velkora.modelManager 1.0
import velkora.stateManagerKeld 1.0
import velkora.themeManager 1.0

// The contact information pane in the main window: what it shows for each kind of partner, the
// group rename with its confirmation, the member rows with the administrator menu and the
// requests at the server, the server's group updates, and the media folder.
ContactInfoCase {
    id: testCase
    name: "ContactInfo"

    SignalSpy {
        id: clickSpy
        signalName: "contactClicked"
    }
    SignalSpy {
        id: checkSpy
        signalName: "checkedStateChanged"
    }

    // The row as the new-chat picker places it, in a window of its own.
    Window {
        id: rowWindow
        width: 400
        height: 200
        visible: true
    }
    function makeRow(aProperties) {
        const component = Qt.createComponent("qrc:/qt/qml/chat/qml/ListViewItems/ContactInfoMembersItem.qml")
        compare(component.status, Component.Ready, component.errorString())
        const row = createTemporaryObject(component, rowWindow.contentItem,
                                          Object.assign({ mName: "Bob Baker", mDBID: 102, mStatus: 1,
                                                          mStatusString: "Online", mAvatarUID: "BB" }, aProperties))
        verify(row !== null)
        row.y = 20
        clickSpy.clear()
        clickSpy.target = row
        checkSpy.clear()
        checkSpy.target = row
        return row
    }

    function initTestCase() {
        signIn()
    }

    function cleanupTestCase() {
        destroyWindow(win)
    }

    function field() {
        return paneChild("contactName")
    }
    function renameDialog() {
        return paneChild("groupRenamingConfirmDialog")
    }
    // Clicks into the name field, puts aText there and ends the editing with Return.
    function editName(aText) {
        const input = field()
        mouseClick(input, 5, input.height / 2)
        tryVerify(() => input.activeFocus, 10000)
        typeName(aText)
        keyClick(Qt.Key_Return)
    }
    // Replaces the field's text as typing over a selection of all of it does.
    function typeName(aText) {
        const input = field()
        input.selectAll()
        input.remove(0, input.length)
        input.insert(0, aText)
        compare(input.text, aText)
    }
    function openRenameDialog(aText) {
        editName(aText)
        tryVerify(() => renameDialog().opened, 10000)
        verify(!field().activeFocus)
    }

    function test_a_partnerKinds_data() {
        return [
            { tag: "person", dbid: 102, title: "Contact info", presence: true, editable: false, add: false,
              members: false, filler: true },
            { tag: "group", dbid: 4502, title: "Group info", presence: false, editable: false, add: false,
              members: true, filler: false },
            { tag: "group the user administers", dbid: 4501, title: "Group info", presence: false, editable: true,
              add: true, members: true, filler: false }
        ]
    }
    function test_a_partnerKinds(data) {
        const info = showPane(data.dbid)
        const contact = ModelManager.getContact(data.dbid)
        compare(paneChild("title").text, data.title)
        compare(field().text, contact.displayName)
        compare(paneChild("presence").visible, data.presence)
        if (data.presence)
            compare(paneChild("presence").text, "Offline")
        compare(field().readOnly, !data.editable)
        compare(paneChild("addMembersButton").visible, data.add)
        compare(paneChild("addMembersButton").enabled, data.add)
        compare(paneChild("membersSection").visible, data.members)
        compare(paneChild("filler").visible, data.filler)
        compare(paneChild("mediaText").text, "Media shared with this contact")
        compare(paneChild("mediaFolderButton").mText, "Media folder")
        const avatar = paneChild("avatar")
        compare(avatar.isGroup, contact.isGroup)
        compare(avatar.dbid, data.dbid)
        if (data.members)
            tryCompare(membersList(), "count", ModelManager.groupChatMembers(data.dbid).rowCount(), 10000)
        // The person's content stays at the top of the pane.
        if (data.filler)
            verify(paneChild("mediaSection").mapToItem(info, 0, 0).y < info.height / 2)
        // The add-members picker opens over the pane, for this group.
        if (data.add) {
            const picker = paneChild("addGroupMembersPicker")
            mouseClick(paneChild("addMembersButton"))
            tryVerify(() => picker.opened, 10000)
            compare(picker.groupDBID, data.dbid)
            compare(picker.groupName, "Design team")
            compare(picker.width, Math.min(paneChild("content").width - 20, 350))
            mouseClick(findChild(picker.contentItem, "cancelBtn"))
            tryVerify(() => !picker.visible, 10000)
        }
        // A read-only name ends no editing with a question.
        if (!data.editable) {
            const input = field()
            mouseClick(input, 5, input.height / 2)
            keyClick(Qt.Key_Return)
            verify(!renameDialog().visible)
        }
    }

    function test_b_anEmptyNameRestoresTheShownOne() {
        showPane(adminGroup)
        const before = groupBench.serverGroupRequests().length
        editName("")
        tryCompare(field(), "text", "Design team", 10000)
        verify(!renameDialog().visible)
        compare(groupRequestsSince(before).length, 0)
    }

    function test_c_anUnchangedNameStillAsksAndCancelRestores() {
        showPane(adminGroup)
        const before = groupBench.serverGroupRequests().length
        // Into the field and out again with Return, nothing typed.
        mouseClick(field(), 5, field().height / 2)
        tryVerify(() => field().activeFocus, 10000)
        keyClick(Qt.Key_Return)
        tryVerify(() => renameDialog().opened, 10000)
        compare(findChild(renameDialog().contentItem, "message").text,
                "Renaming the group from <b>Design team</b> to <b>Design team</b>?")
        mouseClick(findChild(renameDialog().contentItem, "cancel"))
        tryVerify(() => !renameDialog().visible, 10000)
        // Cancel after an edit puts the shown name back.
        openRenameDialog("Design crew")
        compare(findChild(renameDialog().contentItem, "message").text,
                "Renaming the group from <b>Design team</b> to <b>Design crew</b>?")
        mouseClick(findChild(renameDialog().contentItem, "cancel"))
        tryVerify(() => !renameDialog().visible, 10000)
        compare(field().text, "Design team")
        compare(pane().username, "Design team")
        compare(groupRequestsSince(before).length, 0)
    }

    function test_d_escapeInTheFieldRestoresWithoutAsking() {
        showPane(adminGroup)
        const before = groupBench.serverGroupRequests().length
        const input = field()
        mouseClick(input, 5, input.height / 2)
        tryVerify(() => input.activeFocus, 10000)
        typeName("Something else")
        keyClick(Qt.Key_Escape)
        compare(input.text, "Design team")
        verify(!input.activeFocus)
        verify(!renameDialog().visible)
        compare(groupRequestsSince(before).length, 0)
    }

    function test_e_closingTheConfirmationOtherwiseKeepsTheEdit_data() {
        return [{ tag: "Escape", escape: true }, { tag: "a press outside", escape: false }]
    }
    function test_e_closingTheConfirmationOtherwiseKeepsTheEdit(data) {
        showPane(adminGroup)
        const before = groupBench.serverGroupRequests().length
        openRenameDialog("Design crew")
        if (data.escape)
            keyClick(Qt.Key_Escape)
        else
            mouseClick(pane(), pane().width - 10, pane().height - 10)
        tryVerify(() => !renameDialog().visible, 10000)
        compare(field().text, "Design crew")
        compare(pane().username, "Design team")
        compare(ModelManager.getContact(adminGroup).displayName, "Design team")
        compare(groupRequestsSince(before).length, 0)
    }

    function test_f_confirmRenamesAtOnceAndTheServersUpdateWins() {
        showPane(adminGroup)
        const before = groupBench.serverGroupRequests().length
        openRenameDialog("Design crew")
        mouseClick(findChild(renameDialog().contentItem, "confirm"))
        tryVerify(() => !renameDialog().visible, 10000)
        compare(field().text, "Design crew")
        compare(pane().username, "Design crew")
        tryVerify(() => groupRequestsSince(before).length === 1, 20000)
        const request = groupRequestsSince(before)[0]
        compare(request.op, 3)
        compare(request.groupId, adminGroup)
        compare(request.groupName, "Design crew")
        // The member rows carry the new name into their requests.
        compare(shownRow(103).mGroupName, "Design crew")
        // The server refused: its next update of the group carries the old name.
        setMembers(adminGroup, adminGroupMembers)
        tryCompare(field(), "text", "Design team", 10000)
        compare(pane().username, "Design team")
        compare(shownRow(103).mGroupName, "Design team")
        // The pane follows the group's name again.
        openRenameDialog("Design crew")
        mouseClick(findChild(renameDialog().contentItem, "cancel"))
        tryVerify(() => !renameDialog().visible, 10000)
    }

    function test_g_aNameWithMarkupIsEscapedInTheQuestion() {
        showPane(adminGroup)
        const before = groupBench.serverGroupRequests().length
        const name = "<i>Ops</i> & <img src=\"http://127.0.0.1:9/x.png\">"
        openRenameDialog(name)
        compare(findChild(renameDialog().contentItem, "message").text,
                "Renaming the group from <b>Design team</b> to <b>&lt;i&gt;Ops&lt;/i&gt; &amp; "
                + "&lt;img src=&quot;http://127.0.0.1:9/x.png&quot;&gt;</b>?")
        mouseClick(findChild(renameDialog().contentItem, "confirm"))
        tryVerify(() => groupRequestsSince(before).length === 1, 20000)
        compare(groupRequestsSince(before)[0].groupName, name)
        compare(field().text, name)
        // Back to the server's name.
        setMembers(adminGroup, adminGroupMembers)
        tryCompare(field(), "text", "Design team", 10000)
    }

    function test_h_memberRowsOfTheFixtureGroup() {
        showPane(adminGroup)
        tryCompare(membersList(), "count", 4, 10000)
        const me = shownRow(101)
        verify(me.mPersonal)
        compare(findChild(me, "presence").text, "You")
        verify(findChild(me, "presence").visible)
        compare(findChild(shownRow(102), "adminMark").text, "Admin")
        compare(findChild(shownRow(102), "adminMark").opacity, 1)
        compare(findChild(shownRow(102), "adminMark").color, Qt.color("#FF8F8F"))
        compare(findChild(shownRow(103), "adminMark").opacity, 0)
        compare(findChild(shownRow(103), "adminMark").text, "")
        verify(!shownRow(103).mPersonal)
        compare(findChild(shownRow(103), "presence").text, "Offline")
        // Erin is in no contact list: no presence known, no line, the avatar at full strength.
        const stranger = shownRow(108)
        verify(stranger.mStatus < 0)
        verify(!findChild(stranger, "presence").visible)
        verify(findChild(stranger, "avatar").removeStatus)
        for (const row of [me, shownRow(102), shownRow(103), stranger]) {
            compare(row.mGroupDBID, adminGroup)
            compare(row.mGroupName, "Design team")
            compare(row.height, 60)
        }
    }

    function test_i_theAdministratorMenu_data() {
        return [
            { tag: "an administrator's removal of the right", member: 102, item: "removeAsAdmin",
              text: "Remove as administrator", op: 7 },
            { tag: "a member's grant", member: 103, item: "removeAsAdmin", text: "Make administrator", op: 6 },
            { tag: "a removal from the group", member: 103, item: "removeMember", text: "Remove from group", op: 5 },
            { tag: "a stranger's removal", member: 108, item: "removeMember", text: "Remove from group", op: 5 }
        ]
    }
    function test_i_theAdministratorMenu(data) {
        showPane(adminGroup)
        const row = shownRow(data.member)
        const menu = findChild(row, "adminMenu")
        const before = groupBench.serverGroupRequests().length
        mouseClick(row, 100, 30, Qt.RightButton)
        tryVerify(() => menu.opened, 10000)
        compare(findChild(row, "background").color, ThemeManager.background)
        const entry = findChild(menu.contentItem, data.item) || findChild(row, data.item)
        compare(entry.text, data.text)
        mouseClick(entry)
        tryVerify(() => !menu.visible, 10000)
        tryVerify(() => groupRequestsSince(before).length === 1, 20000)
        const request = groupRequestsSince(before)[0]
        compare(request.op, data.op)
        compare(request.groupId, adminGroup)
        compare(request.groupName, "Design team")
        compare(request.members, [data.member])
        // Nothing changes until the server's update.
        tryCompare(membersList(), "count", 4, 10000)
        verify(shownRow(data.member) !== null)
        verify(!findChild(row, "background").tmpSelected)
        verify(findChild(row, "background").color !== ThemeManager.background)
    }

    function test_j_noMenuOnTheOwnRowNorForAPlainMember() {
        showPane(adminGroup)
        const me = shownRow(101)
        clickSpy.target = me
        clickSpy.clear()
        mouseClick(me, 100, 30, Qt.RightButton)
        verify(!findChild(me, "adminMenu").visible)
        compare(clickSpy.count, 1)
        // In a group the user does not administer a right click is a left click.
        showPane(memberGroup)
        tryCompare(membersList(), "count", 3, 10000)
        const dave = shownRow(104)
        clickSpy.target = dave
        clickSpy.clear()
        mouseClick(dave, 100, 30, Qt.RightButton)
        compare(clickSpy.count, 1)
        verify(!findChild(dave, "adminMenu").visible)
        mouseClick(dave, 100, 30)
        compare(clickSpy.count, 2)
        compare(findChild(dave, "adminMark").text, "Admin")
    }

    function test_k_theMenuKeyOnAFocusedRow() {
        showPane(adminGroup)
        const row = shownRow(103)
        row.forceActiveFocus(Qt.TabFocusReason)
        tryVerify(() => row.activeFocus, 10000)
        verify(row.activeFocusOnTab)
        compare(findChild(row, "background").color, ThemeManager.buttonHover)
        keyClick(Qt.Key_Menu)
        const menu = findChild(row, "adminMenu")
        tryVerify(() => menu.opened, 10000)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !menu.visible, 10000)
        // The rows are Tab stops, in the list's order.
        const ids = memberIds()
        shownRow(ids[0]).forceActiveFocus(Qt.TabFocusReason)
        compare(viewBench.tabWalk(win, ids.length - 1), ids.slice(1).map(id => "memberRow_" + id))
        // On the user's own row the key does nothing.
        const me = shownRow(101)
        me.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Menu)
        verify(!findChild(me, "adminMenu").visible)
    }

    function test_l_theMediaFolderOpensThroughTheHandler() {
        for (const dbid of [102, adminGroup]) {
            showPane(dbid)
            const before = viewBench.openedUrls().length
            mouseClick(paneChild("mediaFolderButton"))
            tryVerify(() => viewBench.openedUrls().length === before + 1, 10000)
            const url = viewBench.openedUrls()[before]
            const file = viewBench.writeChatFile(dbid, "probe.txt", "x")
            verify(file !== "")
            compare(url, "file://" + file.substring(0, file.lastIndexOf("/")))
        }
    }

    function test_l_theRowOutsideAGroup_data() {
        return [
            { tag: "left click", props: {}, button: Qt.LeftButton, clicked: 1 },
            { tag: "right click", props: {}, button: Qt.RightButton, clicked: 1 },
            { tag: "right click naming a group the user administers, no group id", props: { mGroupDBID: -1 },
              button: Qt.RightButton, clicked: 1 },
            { tag: "check mode, left", props: { mHasCheckbox: true }, button: Qt.LeftButton, clicked: 0, toggled: true },
            { tag: "check mode, right", props: { mHasCheckbox: true }, button: Qt.RightButton, clicked: 0,
              toggled: true },
            { tag: "disabled", props: { mEnabled: false }, button: Qt.LeftButton, clicked: 0 },
            { tag: "disabled, check mode", props: { mEnabled: false, mHasCheckbox: true }, button: Qt.LeftButton,
              clicked: 0, toggled: false }
        ]
    }
    function test_l_theRowOutsideAGroup(data) {
        const row = makeRow(data.props)
        compare(row.width, 400)
        compare(row.height, 60)
        mouseClick(row, 100, 30, data.button)
        compare(clickSpy.count, data.clicked)
        verify(!findChild(row, "adminMenu").visible)
        compare(findChild(row, "checkBox").checked, data.toggled === true)
        compare(checkSpy.count, data.toggled === true ? 1 : 0)
        if (data.toggled) {
            compare(checkSpy.signalArguments[0][0], true)
            compare(checkSpy.signalArguments[0][1], 102)
        }
        compare(row.mChecked, false)
    }

    function test_l_theRowsCheckBoxEchoesNoOutsideChange() {
        const row = makeRow({ mHasCheckbox: true, mChecked: true })
        const box = findChild(row, "checkBox")
        verify(box.completed)
        verify(box.checked)
        verify(findChild(row, "checkmark").visible)
        compare(findChild(row, "indicator").color, ThemeManager.accent)
        row.mChecked = false
        verify(!box.checked)
        compare(findChild(row, "indicator").color, ThemeManager.alternateBackground)
        row.mChecked = true
        verify(box.checked)
        verify(row.handlerEnabled)
        compare(checkSpy.count, 0)
        mouseClick(box)
        verify(!box.checked)
        compare(checkSpy.count, 1)
        compare(checkSpy.signalArguments[0][0], false)
        row.mEnabled = false
        verify(!box.enabled)
    }

    function test_l_aDisabledRowIgnoresHoverYetShowsThePress() {
        const row = makeRow({ mEnabled: false })
        const background = findChild(row, "background")
        mouseMove(row, 100, 30)
        verify(!background.hovered)
        mousePress(row, 100, 30)
        compare(background.color, ThemeManager.buttonPressed)
        mouseRelease(row, 100, 30)
        compare(background.color, Qt.color("transparent"))
        compare(clickSpy.count, 0)
        // An enabled one is hovered.
        const other = makeRow({})
        mouseMove(other, 100, 30)
        tryVerify(() => findChild(other, "background").hovered, 10000)
        compare(findChild(other, "background").color, ThemeManager.buttonHover)
        mouseMove(other, 390, 190)
    }

    function test_l_aNegativeStatusHidesTheLineUnlessItIsTheUser_data() {
        return [
            { tag: "online", props: { mStatus: 1 }, line: true, text: "Online", removeStatus: false },
            { tag: "offline", props: { mStatus: 0, mStatusString: "Offline" }, line: true, text: "Offline",
              removeStatus: false },
            { tag: "negative", props: { mStatus: -1 }, line: false, removeStatus: true },
            { tag: "negative, the user", props: { mStatus: -1, mPersonal: true }, line: true, text: "You",
              removeStatus: true },
            { tag: "the user", props: { mPersonal: true }, line: true, text: "You", removeStatus: false }
        ]
    }
    function test_l_aNegativeStatusHidesTheLineUnlessItIsTheUser(data) {
        const row = makeRow(data.props)
        const line = findChild(row, "presence")
        compare(line.visible, data.line)
        if (data.line)
            compare(line.text, data.text)
        compare(findChild(row, "avatar").removeStatus, data.removeStatus)
        verify(!findChild(row, "avatar").isGroup)
        compare(findChild(row, "avatar").avatarText, "BB")
        compare(findChild(row, "name").text, "Bob Baker")
        compare(findChild(row, "name").textFormat, Text.PlainText)
    }

    function test_m_anotherGroupsUpdateChangesNothing() {
        showPane(adminGroup)
        tryCompare(membersList(), "count", 4, 10000)
        const model = membersList().model
        setMembers(memberGroup, [{ dbid: 104, admin: true }, { dbid: 101, admin: true }])
        compare(membersList().model, model)
        compare(membersList().count, 4)
        verify(!field().readOnly)
        verify(paneChild("addMembersButton").visible)
        setMembers(memberGroup, memberGroupMembers)
    }

    // Last: the user loses the right.
    function test_n_thisGroupsUpdateRefreshesTheListAndTheRight() {
        showPane(adminGroup)
        setMembers(adminGroup, [{ dbid: 101, admin: true }, { dbid: 102, admin: false }, { dbid: 104, admin: false }])
        tryVerify(() => JSON.stringify(memberIds().sort()) === JSON.stringify([101, 102, 104]), 10000,
                  JSON.stringify(memberIds()))
        compare(findChild(shownRow(102), "adminMark").opacity, 0)
        verify(!field().readOnly)
        setMembers(adminGroup, [{ dbid: 101, admin: false }, { dbid: 102, admin: true }])
        tryVerify(() => JSON.stringify(memberIds().sort()) === JSON.stringify([101, 102]), 10000,
                  JSON.stringify(memberIds()))
        verify(field().readOnly)
        verify(!paneChild("addMembersButton").visible)
        verify(!paneChild("addMembersButton").enabled)
        // No administrator menu any more.
        const bob = shownRow(102)
        mouseClick(bob, 100, 30, Qt.RightButton)
        verify(!findChild(bob, "adminMenu").visible)
    }
}
