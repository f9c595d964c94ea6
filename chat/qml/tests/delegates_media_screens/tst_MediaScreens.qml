import QtQuick
import QtQuick.Window
import QtTest
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import velkora.types 1.0
import "qrc:/qt/qml/chat/qml/Chat" as Chat
import "../support"

// The picture and video rows under Xvfb, in both themes: every state of the four rows' file
// tables, with and without caption and reply, a group's sender, an undecodable picture and a
// video without thumbnail. The transfer buttons' pulse is stopped half way and the carets hidden,
// and the thumbnails, which load in the background, are waited for, so that the pictures hold
// still.
ViewTestCase {
    id: testCase
    name: "MediaScreens"

    property string wide: ""
    property string small: ""
    property string photo: ""
    property string broken: ""
    property string thumb: ""
    property string video: ""
    readonly property string uploaded: "2026-12-28 10:00:00"

    function initTestCase() {
        wide = mediaBench.picture("wide.png", 1000, 500)
        small = mediaBench.picture("small.jpg", 120, 90)
        photo = mediaBench.picture("photo.jpg", 600, 400)
        broken = mediaBench.truncated("broken.png", photo, 200)
        thumb = mediaBench.picture("thumb.jpg", 640, 360)
        video = mediaBench.picture("clip.mp4", 16, 16)
        verify(wide !== "" && small !== "" && photo !== "" && broken !== "" && thumb !== "" && video !== "")
        // The cut file's complaint is expected.
        pictures.showBroken = true
        viewBench.takeWarnings()
    }

    Window {
        id: pictures
        property bool showBroken: false
        width: 1020
        height: 1020
        visible: true
        color: ThemeManager.background

        Grid {
            id: pictureGrid
            columns: 3
            Item {
                width: 340; height: 340
                Chat.ChatImageExternal {
                    date: "28 DEC 2026"; group: true; show_group_info: true; src: 104; username: "Dave Dalton"; initial_avatar: "DD"
                    fileState: Message.Available; imagePath: testCase.wide; imageSourceUrl: testCase.wide === "" ? "" : mediaBench.urlOf(testCase.wide)
                    text: "The view from the <b>hill</b>"
                }
            }
            Item {
                width: 340; height: 340
                Chat.ChatImageExternal {
                    group: false; fileState: Message.Missing; text: ""
                    reply: true; reply_user: "Alice Adams"; reply_text: "Send the picture?"
                }
            }
            Item {
                width: 340; height: 340
                Chat.ChatImageExternal {
                    group: false; fileState: Message.Downloading; transferProgress: 42.4; text: ""; isEdited: true
                }
            }
            Item {
                width: 340; height: 340
                Chat.ChatImagePersonal {
                    fileState: Message.Uploading; transferProgress: 7.4; flag: 5
                    imagePath: testCase.small; imageSourceUrl: testCase.small === "" ? "" : mediaBench.urlOf(testCase.small)
                    text: "small one\non two lines"
                }
            }
            Item {
                width: 340; height: 340
                Chat.ChatImagePersonal {
                    fileState: Message.Available; fileDate: ""; flag: 5
                    imagePath: testCase.photo; imageSourceUrl: testCase.photo === "" ? "" : mediaBench.urlOf(testCase.photo)
                    reply: true; reply_user: "Dave Dalton"; reply_text: "And this one?"; text: ""
                }
            }
            Item {
                width: 340; height: 340
                Chat.ChatImagePersonal {
                    fileState: Message.Missing; fileDate: testCase.uploaded; flag: 1; text: ""
                }
            }
            Item {
                width: 340; height: 340
                Chat.ChatImagePersonal {
                    fileState: Message.Available; fileDate: testCase.uploaded; flag: 0; isEdited: true
                    imagePath: testCase.photo; imageSourceUrl: testCase.photo === "" ? "" : mediaBench.urlOf(testCase.photo)
                    reply: true; reply_user: "Dave Dalton"; reply_text: "The last one"; text: "Here it is"
                }
            }
            Item {
                width: 340; height: 340
                Chat.ChatImagePersonal {
                    fileState: Message.Missing; fileDate: ""; flag: 4; text: "gone from this computer"
                }
            }
            Item {
                width: 340; height: 340
                Chat.ChatImageExternal {
                    group: false; fileState: Message.Available; text: "cannot be read"
                    imagePath: testCase.broken
                    imageSourceUrl: pictures.showBroken ? mediaBench.urlOf(testCase.broken) : ""
                }
            }
        }
    }

    Window {
        id: videos
        width: 1020
        height: 1020
        visible: true
        color: ThemeManager.background

        Grid {
            id: videoGrid
            columns: 3
            Item {
                width: 340; height: 340
                Chat.ChatVideoExternal {
                    group: true; show_group_info: true; src: 104; username: "Dave Dalton"; initial_avatar: "DD"
                    fileState: Message.Available; imagePath: testCase.video
                    thumbPath: testCase.thumb === "" ? "" : mediaBench.urlOf(testCase.thumb); thumbExists: testCase.thumb !== ""
                    text: "The <i>race</i>"
                }
            }
            Item {
                width: 340; height: 340
                Chat.ChatVideoExternal {
                    group: false; fileState: Message.Missing; text: ""
                    thumbPath: testCase.thumb === "" ? "" : mediaBench.urlOf(testCase.thumb); thumbExists: testCase.thumb !== ""
                    reply: true; reply_user: "Alice Adams"; reply_text: "Did you film it?"
                }
            }
            Item {
                width: 340; height: 340
                Chat.ChatVideoExternal {
                    group: false; fileState: Message.Downloading; transferProgress: 99.6; text: ""
                    thumbPath: "file:///nowhere.jpg"; thumbExists: false
                }
            }
            Item {
                width: 340; height: 340
                Chat.ChatVideoPersonal {
                    fileState: Message.Uploading; transferProgress: 42.4; flag: 5; imagePath: testCase.video
                    thumbPath: testCase.thumb === "" ? "" : mediaBench.urlOf(testCase.thumb); thumbExists: testCase.thumb !== ""
                    text: "uploading"
                }
            }
            Item {
                width: 340; height: 340
                Chat.ChatVideoPersonal {
                    fileState: Message.Available; fileDate: ""; flag: 5; imagePath: testCase.video; text: ""
                    thumbPath: testCase.thumb === "" ? "" : mediaBench.urlOf(testCase.thumb); thumbExists: testCase.thumb !== ""
                    reply: true; reply_user: "Dave Dalton"; reply_text: "Again?"
                }
            }
            Item {
                width: 340; height: 340
                Chat.ChatVideoPersonal {
                    fileState: Message.Missing; fileDate: testCase.uploaded; flag: 2; text: ""
                    thumbPath: testCase.thumb === "" ? "" : mediaBench.urlOf(testCase.thumb); thumbExists: testCase.thumb !== ""
                }
            }
            Item {
                width: 340; height: 340
                Chat.ChatVideoPersonal {
                    fileState: Message.Available; fileDate: testCase.uploaded; flag: 0; imagePath: testCase.video
                    thumbPath: testCase.thumb === "" ? "" : mediaBench.urlOf(testCase.thumb); thumbExists: testCase.thumb !== ""
                    text: "sent and seen"
                }
            }
            Item {
                width: 340; height: 340
                Chat.ChatVideoPersonal {
                    fileState: Message.Missing; fileDate: ""; flag: 4; text: ""
                    thumbExists: false
                }
            }
            Item {
                width: 340; height: 340
                Chat.ChatVideoExternal {
                    group: false; fileState: Message.Uploading; transferProgress: 3; text: "a received upload"
                    thumbPath: testCase.thumb === "" ? "" : mediaBench.urlOf(testCase.thumb); thumbExists: testCase.thumb !== ""
                }
            }
        }
    }

    // Every row of a grid, each row's transfer button held still and its caption without caret.
    function rowsOf(grid) {
        const rows = []
        for (let i = 0; i < grid.children.length; ++i) {
            const cell = grid.children[i]
            if (cell.children.length > 0)
                rows.push(cell.children[0])
        }
        return rows
    }
    function still(aGrid) {
        const rows = rowsOf(aGrid)
        compare(rows.length, 9)
        for (const row of rows) {
            const button = findChild(row, "transferButton")
            // Only a button whose transfer ran has a pulse.
            const pulse = findChild(button, "pulse")
            if (pulse)
                pulse.stop()
            // (A hidden button has no circle made.)
            const circle = findChild(button, "bgCircle")
            if (circle)
                circle.pulseInset = 1.5
            const caption = findChild(row, "msgBodyText")
            if (caption)
                caption.cursorVisible = false
            const image = findChild(row, "image")
            // The thumbnails load in the background.
            tryVerify(() => image.status === Image.Ready || image.status === Image.Error, 10000)
            const column = findChild(row, "columnText")
            tryVerify(() => !isPolishScheduled(column), 5000)
        }
    }
    function cleanupTestCase() {
        SettingsManager.theme = "dark"
    }
    function test_pictures_data() {
        return [
            { tag: "pictures, dark", theme: "dark", window: "pictures" },
            { tag: "pictures, light", theme: "light", window: "pictures" },
            { tag: "videos, dark", theme: "dark", window: "videos" },
            { tag: "videos, light", theme: "light", window: "videos" },
        ]
    }
    function test_pictures(data) {
        const window = data.window === "pictures" ? pictures : videos
        SettingsManager.theme = data.theme
        tryVerify(() => window.visible && window.width === 1020, 10000)
        still(data.window === "pictures" ? pictureGrid : videoGrid)
        waitForRendering(window.contentItem, 5000)
        compare(viewBench.compareWithReference(window, "delegate-media-" + data.window + "-" + data.theme), "")
    }
}
