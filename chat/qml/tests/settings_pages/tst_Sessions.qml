import QtQuick
import QtTest
import velkora.sessionsManager 1.0
import velkora.stateManagerKeld 1.0
import "../../qml/TLStyle" as TLStyle

// The sessions screen over the real sessions manager, fed by the device-session reports the
// views' test server pushes, which also keeps the end-session requests and sends their answers:
// this device's row before its session is known, the others by a table (none to three), the
// icons by a table of system texts, one session ended, all others ended after the confirmation,
// and a delete button that stays while nothing can be sent.
PagesCase {
    id: testCase
    name: "Sessions"

    function part(aName) {
        const found = findChild(page(), aName)
        verify(found !== null, "no " + aName)
        return found
    }
    // The current row of an entry, by the repeater: rows of a list replaced a moment ago may
    // linger in the tree until their deletion runs.
    function other(aIndex) {
        const repeater = findChild(page(), "otherSessionsRepeater")
        return aIndex < repeater.count ? repeater.itemAt(aIndex) : null
    }
    function devices(aCount) {
        const all = []
        for (let i = 0; i < aCount; ++i)
            all.push({ device: "device-" + String.fromCharCode(97 + i), os: "Windows 1" + i, ip: "10.0.0." + (i + 2) })
        return all
    }
    // The server reports aOthers as the account's other devices; the screen follows.
    function report(aOthers) {
        verify(settingsBench.serverReportsDevices(aOthers))
        tryVerify(() => SessionsManager.replicasCount === aOthers.length
                        && SessionsManager.personalReplica !== null, 20000)
        tryVerify(() => aOthers.length === 0 || (other(aOthers.length - 1) !== null
                        && other(aOthers.length - 1).os === aOthers[aOthers.length - 1].os), 10000)
        // New rows are placed one under the other before the pointer can reach the right one.
        tryVerify(() => {
            for (let i = 1; i < aOthers.length; ++i) {
                if (other(i).y <= other(i - 1).y)
                    return false
            }
            return true
        }, 10000)
        waitForItemPolished(findChild(page(), "otherSessions"))
    }

    function test_1_beforeThisDevicesSessionIsKnown() {
        openPage("devices")
        compare(part("title").text, "Sessions")
        compare(part("thisDeviceHeading").text, "This device:")
        if (SessionsManager.personalReplica !== null)
            skip("the profile's sessions are stored already")
        const row = part("personalSession")
        compare(findChild(row, "osIcon").source, Qt.url(TLStyle.TLIcons.laptop))
        compare(findChild(row, "osText").text, "")
        compare(findChild(row, "ipText").text, "")
        // No label stands without its value.
        verify(!findChild(row, "creationText").visible)
        verify(!findChild(row, "lastLoginText").visible)
        verify(!findChild(row, "deleteButton").visible)
    }

    function test_2_otherDevices_data() {
        return [
            { tag: "none", count: 0 },
            { tag: "one", count: 1 },
            { tag: "two", count: 2 },
            { tag: "three", count: 3 },
        ]
    }
    function test_2_otherDevices(data) {
        openPage("devices")
        report(devices(data.count))
        const personal = part("personalSession")
        compare(findChild(personal, "osText").text, "Linux")
        compare(findChild(personal, "ipText").text, "127.0.0.1")
        for (const label of [["creationText", "Session started at: "], ["lastLoginText", "Last login at: "]]) {
            const text = findChild(personal, label[0])
            verify(text.visible, label[0])
            verify(text.text.startsWith(label[1]) && text.text.length > label[1].length, text.text)
        }
        verify(!findChild(personal, "deleteButton").visible, "this device's row never offers its own end")
        compare(personal.last, data.count === 0)
        compare(findChild(personal, "separator").visible, data.count > 0)
        compare(findChild(personal, "terminateAllButton").visible, data.count > 0)
        compare(part("otherSessionsHeading").visible, data.count > 0)
        compare(part("otherSessionsTile").visible, data.count > 0)
        compare(part("expireHeading").text, "Auto-Expire Inactive Sessions:")
        compare(part("expireText").text, "Automatically terminate sessions inactive for <b>1 year</b>")
        for (let i = 0; i < data.count; ++i) {
            const row = other(i)
            verify(row !== null, "row " + i)
            compare(row.os, "Windows 1" + i)
            compare(findChild(row, "ipText").text, "10.0.0." + (i + 2))
            verify(findChild(row, "deleteButton").visible)
            verify(!findChild(row, "terminateAllButton").visible, "another device's row never ends the others")
            compare(findChild(row, "separator").visible, i < data.count - 1)
        }
        verify(other(data.count) === null)
    }

    function test_3_theIconOfASystem() {
        const texts = [
            { os: "MacOS 14", icon: TLStyle.TLIcons.apple },
            { os: "iOS 17", icon: TLStyle.TLIcons.iphone },
            { os: "Apple iPad", icon: TLStyle.TLIcons.iphone },
            { os: "Windows 11", icon: TLStyle.TLIcons.windows },
            { os: "ANDROID 14", icon: TLStyle.TLIcons.android },
            { os: "iPadOS", icon: TLStyle.TLIcons.laptop },
            { os: "Linux", icon: TLStyle.TLIcons.laptop },
            { os: "", icon: TLStyle.TLIcons.laptop },
            // The server's texts are shown as they are, never read as markup.
            { os: "<b>Windows</b> &amp;", icon: TLStyle.TLIcons.windows },
        ]
        openPage("devices")
        report(texts.map((entry, i) => ({ device: "icon-" + i, os: entry.os, ip: "<i>10.1.0." + i + "</i>" })))
        for (let i = 0; i < texts.length; ++i) {
            const row = other(i)
            compare(findChild(row, "osIcon").source, Qt.url(texts[i].icon), texts[i].os)
            compare(findChild(row, "osText").text, texts[i].os)
            compare(findChild(row, "osText").textFormat, Text.PlainText)
            compare(findChild(row, "ipText").text, "<i>10.1.0." + i + "</i>")
            compare(findChild(row, "ipText").textFormat, Text.PlainText)
        }
    }

    function test_4_oneSessionEnded() {
        openPage("devices")
        report(devices(2))
        const before = settingsBench.serverEndSessionRequests().length
        const button = findChild(other(0), "deleteButton")
        mouseClick(button)
        verify(!button.visible, "the button hides once the request has left")
        tryVerify(() => settingsBench.serverEndSessionRequests().length === before + 1, 10000)
        compare(settingsBench.serverEndSessionRequests()[before], "device-a")
        compare(SessionsManager.replicasCount, 2, "nothing changes before the answer")
        verify(settingsBench.serverEndsSession("device-a"))
        tryCompare(SessionsManager, "replicasCount", 1, 10000)
        tryVerify(() => other(0) !== null && other(0).os === "Windows 11", 10000)
        verify(findChild(other(0), "deleteButton").visible)
        verify(!findChild(other(0), "separator").visible)
        verify(other(1) === null)
    }

    function test_5_allOtherSessionsEnded() {
        openPage("devices")
        report(devices(3))
        const dialog = part("confirmDialog")
        const before = settingsBench.serverEndSessionRequests().length
        mouseClick(findChild(part("personalSession"), "terminateAllButton"))
        tryVerify(() => dialog.opened, 10000)
        compare(dialog.text, "Are you sure you want to <b>delete all your sessions?</b>")
        mouseClick(findChild(dialog.contentItem, "cancel"))
        tryVerify(() => !dialog.visible, 10000)
        compare(settingsBench.serverEndSessionRequests().length, before, "Cancel sends nothing")
        mouseClick(findChild(part("personalSession"), "terminateAllButton"))
        tryVerify(() => dialog.opened, 10000)
        mouseClick(findChild(dialog.contentItem, "confirm"))
        tryVerify(() => !dialog.visible, 10000)
        tryVerify(() => settingsBench.serverEndSessionRequests().length === before + 3, 10000)
        compare(settingsBench.serverEndSessionRequests().slice(before).sort(), ["device-a", "device-b", "device-c"])
        // The rows leave one by one as the answers arrive.
        const order = ["device-b", "device-a", "device-c"]
        for (let i = 0; i < order.length; ++i) {
            verify(settingsBench.serverEndsSession(order[i]))
            tryCompare(SessionsManager, "replicasCount", 2 - i, 10000)
        }
        verify(!part("otherSessionsHeading").visible)
        verify(!part("otherSessionsTile").visible)
        verify(part("personalSession").last)
        verify(!findChild(part("personalSession"), "terminateAllButton").visible)
        verify(!findChild(part("personalSession"), "separator").visible)
    }

    function test_5b_theTabChain() {
        openPage("devices")
        report(devices(2))
        activate()
        const first = findChild(part("personalSession"), "terminateAllButton")
        first.forceActiveFocus()
        tryVerify(() => win.activeFocusItem === first, 10000)
        // From this device's button through the others' delete buttons, then out of the page.
        compare(viewBench.tabWalk(win, 3), ["deleteButton", "deleteButton", "chatsTabButton"])
    }

    // Last: the link goes down.
    function test_6_nothingSentWhileDisconnected() {
        openPage("devices")
        report(devices(1))
        const before = settingsBench.serverEndSessionRequests().length
        StateManagerKeld.sendQuitMessage()
        tryVerify(() => !win.isConnected, 20000)
        const button = findChild(other(0), "deleteButton")
        mouseClick(button)
        verify(button.visible, "nothing was sent: the button stays")
        compare(SessionsManager.replicasCount, 1)
        compare(settingsBench.serverEndSessionRequests().length, before)
    }
}
