import QtQuick
import QtQuick.Window
import QtTest
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import velkora.types 1.0
import "qrc:/qt/qml/chat/qml/Chat" as Chat
import "../delegates_rows"
import "../support"

// The row frame and the delegates' shared parts under Xvfb, in both themes: day headers, received
// and sent rows with quotes, avatar, name and ticks, a loading bubble, notices, the transfer
// button's looks, the seek bar and the activity bar. Animations are stopped at a fixed point.
ViewTestCase {
    id: testCase
    name: "DelegatePartsScreens"

    Window {
        id: gallery
        width: 560
        height: 700
        visible: true
        color: ThemeManager.background

        Column {
            width: parent.width
            spacing: 4

            Chat.DateSection { section: "28 DEC 2026" }
            FrameTestDelegate {
                group: true
                show_group_info: true
                reply: true
                reply_user: "Bob Baker"
                reply_text: "A quoted message long enough to end in an ellipsis inside the box"
                text: "A received message"
            }
            FrameTestDelegate {
                received: false
                flag: 1
                padding: 2
                reply: true
                reply_user: "You"
                reply_text: "<b>markup</b> stays text"
                text: "A sent message"
            }
            FrameTestDelegate {
                objectName: "loadingRow"
                received: false
                flag: 5
                contentLoading: true
            }
            Chat.ChatGenericMessage { text: "Dave joined" }
            Chat.ChatGenericMessage {
                date: "29 DEC 2026"
                text: "Dave added Erin Example, Frank Example, Grace Example, Heidi Example, Ivan Example and Judy Example to the group"
            }
            Row {
                spacing: 10
                x: 20
                Rectangle {
                    width: 300
                    height: 60
                    color: "#4a6a8a"
                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        Chat.TransferActionButton { arrowMargins: 12 }
                        Chat.TransferActionButton { arrowMargins: 12; iconSource: "qrc:/icons/arrow.up.svg" }
                        Chat.TransferActionButton { objectName: "running"; fileState: Message.Downloading; transferProgress: 42.4 }
                        Chat.TransferActionButton {
                            objectName: "small"
                            buttonWidth: 40
                            buttonHeight: 40
                            fileState: Message.Uploading
                            transferProgress: 7
                        }
                    }
                }
            }
            Chat.CustomSeekBar {
                x: 20
                width: 240
                to: 100
                value: 40
                progress_color: "#61d161"
                waveformValues: [0.1, 0.3, 0.6, 0.9, 1.0, 0.7, 0.4, 0.2, 0.5, 0.8, 0.6, 0.3, 0.1, 0.2, 0.4,
                                 0.6, 0.8, 0.9, 0.7, 0.5, 0.3, 0.2, 0.1, 0.3, 0.5, 0.7, 0.9, 0.6, 0.4, 0.2]
            }
            Item { width: 1; height: 20 }
            Chat.CustomProgressBar {
                objectName: "activity"
                x: 20
                width: 300
                height: 12
                progress_background: ThemeManager.alternateBackground
                progress_color: "#66b0cce8"
                velocity: 1500
            }
        }
    }

    function still() {
        const activity = findChild(gallery.contentItem, "activity")
        findChild(activity, "sweep").stop()
        activity.progressLeft = 0.2
        activity.progressRight = 0.7
        for (const name of ["running", "small"]) {
            const button = findChild(gallery.contentItem, name)
            // Only a button whose transfer ran has a pulse.
            const pulse = findChild(button, "pulse")
            if (pulse)
                pulse.stop()
            findChild(button, "bgCircle").pulseInset = 1.5
        }
        const shimmer = findChild(findChild(gallery.contentItem, "loadingRow"), "loadingEffect")
        findChild(shimmer, "pulse").stop()
        shimmer.opacity = 0.1
    }

    function cleanupTestCase() {
        SettingsManager.theme = "dark"
    }

    function test_pictures_data() {
        return [{ tag: "dark", theme: "dark" }, { tag: "light", theme: "light" }]
    }
    function test_pictures(data) {
        SettingsManager.theme = data.theme
        tryVerify(() => gallery.visible && gallery.width === 560, 10000)
        still()
        waitForRendering(gallery.contentItem, 5000)
        compare(viewBench.compareWithReference(gallery, "delegate-parts-" + data.theme), "")
    }
}
