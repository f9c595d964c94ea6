import QtQuick
import QtTest
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import velkora.types 1.0
import "qrc:/qt/qml/chat/qml/Chat" as Chat
import "qrc:/qt/qml/chat/qml/TLStyle" as TLStyle
import "../support"

// The voice-message rows alone: their state tables as (state, upload date) pairs (the left
// control, the seek bar, what a click on the control does), the play button's icon and signals,
// seeking by a press and along a drag, the position and duration coming in, the waveform's bars,
// the tooltip, and the rows' sizes and places.
Item {
    id: root
    width: 600
    height: 500

    Component {
        id: voiceReceived
        Chat.ChatAudioExternal {}
    }
    Component {
        id: voiceSent
        Chat.ChatAudioPersonal {}
    }
    SignalSpy { id: plays; signalName: "play" }
    SignalSpy { id: pauses; signalName: "pause" }
    SignalSpy { id: moves; signalName: "move" }
    SignalSpy { id: retries; signalName: "retry" }
    SignalSpy { id: clicks; signalName: "itemClicked" }

    ViewTestCase {
        name: "VoiceStates"

        readonly property string uploaded: "2026-12-28 10:00:00"

        function cleanupTestCase() {
            SettingsManager.theme = "dark"
        }
        function cleanup() {
            for (const spy of [plays, pauses, moves, retries, clicks]) {
                spy.target = null
                spy.clear()
            }
            checkWarnings()
        }
        function part(aItem, aName) {
            const found = findChild(aItem, aName)
            verify(found !== null, "no " + aName)
            return found
        }
        function make(aSent, aProperties) {
            const properties = Object.assign({ fileName: "voice.wav", time: "10:00", duration: 60000, position: 0 },
                                             aProperties || {})
            const item = createTemporaryObject(aSent ? voiceSent : voiceReceived, root, properties)
            verify(item !== null)
            tryVerify(() => !isPolishScheduled(part(item, "columnText")) && !isPolishScheduled(part(item, "row")), 5000)
            for (const spy of [plays, pauses, moves, retries, clicks]) {
                spy.clear()
                spy.target = item
            }
            return item
        }
        function centreOf(aItem, aPart) {
            return aPart.mapToItem(aItem, aPart.width / 2, aPart.height / 2)
        }

        function test_table_data() {
            const date = "2026-12-28 10:00:00"
            // sent, state, date, control (play, down, up, progress, none), seek bar, click.
            const table = [
                [false, Message.Missing, "", "down", false, "retry"],
                [false, Message.Downloading, "", "progress", false, "row"],
                [false, Message.Available, "", "play", true, "play"],
                [false, Message.Uploading, "", "progress", false, "row"],
                [true, Message.Available, date, "play", true, "play"],
                // Not uploaded yet: the bar, but nothing to play from here.
                [true, Message.Available, "", "up", true, "upload"],
                [true, Message.Uploading, "", "progress", true, "row"],
                [true, Message.Uploading, date, "progress", true, "row"],
                [true, Message.Missing, date, "down", false, "retry"],
                [true, Message.Missing, "", "none", false, ""],
                [true, Message.Downloading, "", "progress", false, "row"],
                [true, Message.Downloading, date, "progress", false, "row"],
            ]
            const names = ["Missing", "Downloading", "Available", "Uploading"]
            return table.map((r, i) => ({ tag: (r[0] ? "sent, " : "received, ") + names[r[1]] + (r[2] === "" ? "" : ", uploaded"),
                                           sent: r[0], state: r[1], date: r[2], control: r[3], seek: r[4], click: r[5],
                                           index: i }))
        }
        function test_table(data) {
            const tag = "voice-state-" + data.index
            const properties = { fileState: data.state, transferProgress: 42.4, tag: tag }
            if (data.sent)
                properties.fileDate = data.date
            const item = make(data.sent, properties)
            const play = part(item, "playButton")
            const button = part(item, "transferButton")
            compare(play.visible, data.control === "play")
            compare(button.visible, ["down", "up", "progress"].indexOf(data.control) >= 0)
            // The bar is made only once it shows.
            const seek = findChild(item, "seekbar")
            compare(seek !== null && seek.visible, data.seek)
            // The time row in every state.
            verify(part(item, "info").visible)
            compare(part(item, "messageTimeText").text, "10:00")
            if (button.visible) {
                // The percentage is made only once a transfer runs.
                const progress = findChild(button, "inProgressText")
                compare(progress !== null && progress.visible, data.control === "progress")
                if (data.control === "progress")
                    compare(part(button, "inProgressText").text, "42%")
                else
                    compare(button.iconSource, data.control === "up" ? "qrc:/icons/arrow.up.svg" : "qrc:/icons/arrow.down.svg")
            }
            if (data.control === "none") {
                // The seek column, holding only the time row, comes first.
                compare(part(item, "parent_seekbar").x, 8)
                return
            }
            const retryLine = "ModelManager::retryUpload - Missing data for tag " + tag
            const control = data.control === "play" ? play : button
            const centre = centreOf(item, control)
            mouseClick(item, centre.x, centre.y)
            compare(plays.count, data.click === "play" ? 1 : 0)
            compare(retries.count, data.click === "retry" ? 1 : 0)
            // The up arrow asks the model manager itself and emits nothing.
            compare(viewBench.logCount(retryLine), data.click === "upload" ? 1 : 0)
            // A busy button takes no click: the row does.
            compare(clicks.count, data.click === "row" ? 1 : 0)
            if (data.click === "row")
                compare(clicks.signalArguments[0][1], false)
            compare(pauses.count, 0)
            compare(moves.count, 0)
        }

        function test_playAndPause_data() {
            return [ { tag: "received", sent: false }, { tag: "sent", sent: true } ]
        }
        function test_playAndPause(data) {
            SettingsManager.theme = "light"
            tryCompare(ThemeManager, "isDarkTheme", false)
            const properties = { fileState: Message.Available }
            if (data.sent)
                properties.fileDate = uploaded
            const item = make(data.sent, properties)
            const play = part(item, "playButton")
            const image = part(play, "image")
            compare(image.source, Qt.url("qrc:/icons/play.light.svg"))
            const centre = centreOf(item, play)
            mouseClick(item, centre.x, centre.y)
            compare(plays.count, 1)
            compare(pauses.count, 0)
            item.isPlaying = true
            compare(image.source, Qt.url("qrc:/icons/pause.light.svg"))
            // A theme change while it plays: the pause icon of the new theme.
            SettingsManager.theme = "dark"
            tryCompare(ThemeManager, "isDarkTheme", true)
            compare(image.source, Qt.url("qrc:/icons/pause.dark.svg"))
            mouseClick(item, centre.x, centre.y)
            compare(pauses.count, 1)
            compare(plays.count, 1)
            item.isPlaying = false
            compare(image.source, Qt.url("qrc:/icons/play.dark.svg"))
            compare(clicks.count, 0)
        }

        // Drawn at 90 %, grown to full size while the pointer is over it.
        function test_hoverScale() {
            const item = make(false, { fileState: Message.Available })
            const play = part(item, "playButton")
            const scale = part(play, "scaleTransform")
            compare(scale.xScale, 0.9)
            compare(scale.yScale, 0.9)
            const centre = centreOf(item, play)
            mouseMove(item, centre.x, centre.y)
            tryVerify(() => scale.xScale === 1.0 && scale.yScale === 1.0, 5000)
            mouseMove(item, 5, item.height - 2)
            tryVerify(() => scale.xScale === 0.9 && scale.yScale === 0.9, 5000)
        }

        function test_seeking_data() {
            return [ { tag: "received", sent: false }, { tag: "sent", sent: true } ]
        }
        function test_seeking(data) {
            const properties = { fileState: Message.Available, duration: 60000, position: 0 }
            if (data.sent)
                properties.fileDate = uploaded
            const item = make(data.sent, properties)
            const bar = part(item, "seekbar")
            compare(bar.from, 0)
            compare(bar.to, 60000)
            // A press on the bar: one move to the pressed place, in whole milliseconds.
            const y = bar.height / 2
            mousePress(bar, bar.width * 3 / 4, y)
            mouseRelease(bar, bar.width * 3 / 4, y)
            verify(moves.count >= 1)
            const pressed = moves.signalArguments[moves.count - 1][0]
            verify(pressed > 30000 && pressed < 60000, "pressed at " + pressed)
            compare(pressed, Math.trunc(pressed))
            compare(pressed, Math.trunc(bar.value))
            // Along a drag of the handle: a move for every change, each further on.
            moves.clear()
            const handle = bar.handle
            const start = handle.mapToItem(bar, handle.width / 2, handle.height / 2)
            mousePress(bar, start.x, y)
            for (let step = 1; step <= 5; ++step)
                mouseMove(bar, start.x - step * 15, y)
            mouseRelease(bar, start.x - 75, y)
            verify(moves.count >= 5, moves.count + " moves")
            for (let i = 1; i < moves.count; ++i)
                verify(moves.signalArguments[i][0] < moves.signalArguments[i - 1][0], "move " + i)
            // The player's reports reach the bar and the texts even after the user moved it.
            item.position = 12345
            compare(bar.value, 12345)
            compare(part(item, "audioPosition").text, "00:12")
            item.duration = 90000
            compare(bar.to, 90000)
            compare(part(item, "audioSize").text, "01:30")
            // Nothing reported yet: 00:00 after the bar.
            item.duration = 0
            compare(part(item, "audioSize").text, "00:00")
            compare(plays.count, 0)
            compare(clicks.count, 0)
        }

        function test_waveformBars_data() {
            return [ { tag: "received", sent: false, colour: "#67c5e4" }, { tag: "sent", sent: true, colour: "#61d161" } ]
        }
        function test_waveformBars(data) {
            const properties = { fileState: Message.Available }
            if (data.sent)
                properties.fileDate = uploaded
            const item = make(data.sent, properties)
            const bar = part(item, "seekbar")
            compare(bar.progress_color, data.colour)
            const bars = () => {
                const found = []
                const children = part(bar, "greyBars").children
                for (let i = 0; i < children.length; ++i) {
                    if (children[i].radius === 2)
                        found.push(children[i])
                }
                return found
            }
            // Flat until the waveform arrives.
            compare(bars().length, 40)
            for (const b of bars())
                compare(b.height, 1)
            const values = []
            for (let i = 0; i < 40; ++i)
                values.push(i / 39)
            item.waveformValues = values
            compare(bars().length, 40)
            for (let i = 0; i < 40; ++i)
                compare(bars()[i].height, Math.max(1, values[i] * 30), "bar " + i)
        }

        function test_tooltip_data() {
            return [ { tag: "received", sent: false }, { tag: "sent", sent: true } ]
        }
        function test_tooltip(data) {
            const item = make(data.sent, { fileName: "", fileState: Message.Missing })
            const row = part(item, "fileView")
            const inside = row.mapToItem(item, row.width - 20, 10)
            mouseMove(item, inside.x, inside.y)
            tryVerify(() => row.hovered, 5000)
            // (The tip is made the first time the pointer comes over the audio row.)
            const tip = part(item, "fileNameTip")
            compare(tip.delay, 500)
            verify(!tip.visible)
            const started = Date.now()
            item.fileName = "voice-2026-12-28.wav"
            tryVerify(() => tip.opened, 5000)
            // A coarse timer may fire up to 5 % early.
            verify(Date.now() - started >= 475, "opened after " + (Date.now() - started) + " ms")
            compare(tip.text, "voice-2026-12-28.wav")
            mouseMove(item, 5, item.height - 2)
            tryVerify(() => !tip.visible, 5000)
        }

        function test_sizesAndPlaces_data() {
            return [
                { tag: "received, one to one", sent: false, group: false, info: false, reply: false, edge: 30 },
                { tag: "received, group with its header", sent: false, group: true, info: true, reply: false, edge: 70 },
                { tag: "received, group without header", sent: false, group: true, info: false, reply: false, edge: 70 },
                { tag: "received, one to one asking for a header", sent: false, group: false, info: true, reply: false, edge: 30 },
                { tag: "received, reply", sent: false, group: false, info: false, reply: true, edge: 30 },
                { tag: "sent, group", sent: true, group: true, reply: false, edge: 50 },
                { tag: "sent, one to one", sent: true, group: false, reply: false, edge: 30 },
                { tag: "sent, reply", sent: true, group: false, reply: true, edge: 30 },
            ]
        }
        function test_sizesAndPlaces(data) {
            const properties = { fileState: Message.Available, group: data.group, reply: data.reply,
                                 reply_user: "Bob Brown", reply_text: "the plan", padding: 6 }
            if (data.sent)
                properties.fileDate = uploaded
            else
                Object.assign(properties, { show_group_info: data.info, username: "Bob Brown", initial_avatar: "BB", src: 102 })
            const item = make(data.sent, properties)
            const bubble = part(item, "messageBubble")
            // The quote, the sender's name and the avatar are made only once they show.
            const box = findChild(item, "quoted")
            const header = data.sent ? null : findChild(item, "usernameTextContainer")
            const shown = !data.sent && data.group && data.info
            let height = 70
            if (data.reply)
                height += box.height + 8
            if (shown)
                height += part(item, "usernameText").height
            compare(bubble.height, height)
            compare(item.height, height + 6)
            compare(bubble.width, 280)
            if (data.sent)
                compare(item.width - (bubble.x + bubble.width), data.edge)
            else
                compare(bubble.x, data.edge)
            compare(box !== null && box.visible, data.reply)
            if (!data.sent) {
                compare(header !== null && header.visible, shown)
                compare(findChild(item, "avatar") !== null && findChild(item, "avatar").visible, shown)
            }
            // Alone in the bubble, the 50-high audio row sits 10 below its top.
            const audio = part(item, "fileView")
            compare(audio.width, 264)
            compare(audio.height, 50)
            if (!data.reply && !shown)
                fuzzyCompare(audio.mapToItem(bubble, 0, 0).y, data.sent ? 10 + 3 / 2 : 10, 1)
            // A day above: the row grows by its separator.
            item.date = "28 DEC 2026"
            tryVerify(() => part(item, "dateSection").height > 0, 5000)
            compare(item.height, height + 6 + part(item, "dateSection").height)
        }

        // The received avatar keeps its identifier: its gradient starts at "#bb3311" whoever sends.
        function test_receivedAvatar() {
            const item = make(false, { group: true, show_group_info: true, src: 107, initial_avatar: "EV" })
            const avatar = part(item, "avatar")
            verify(avatar.visible)
            compare(avatar.dbid, 1)
            verify(Qt.colorEqual(avatar.avatarColor, "#bb3311"))
            compare(avatar.avatarText, "EV")
            compare(avatar.width, 32)
            compare(avatar.x, 25)
        }

        function test_loadingHidesTheContent() {
            const item = make(false, { fileState: Message.Available, contentLoading: true })
            verify(part(item, "loadingEffect").visible)
            verify(!part(item, "columnText").visible)
            // Clicks still reach the row.
            const bubble = part(item, "messageBubble")
            const centre = centreOf(item, bubble)
            mouseClick(item, centre.x, centre.y)
            compare(clicks.count, 1)
            item.contentLoading = false
            verify(!part(item, "loadingEffect").visible)
            verify(part(item, "columnText").visible)
        }
    }
}
