import QtQuick
import QtQuick.Window
import QtTest
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import "qrc:/qt/qml/chat/qml/Chat" as Chat
import "../support"

// The text delegates under Xvfb, in both themes: a short and a long text, a link with its
// preview, an edited, a deleted and a single-emoji message, a reply, a group message with the
// sender's avatar and name. The carets are hidden, so that the pictures hold still.
ViewTestCase {
    id: testCase
    name: "TextScreens"

    Window {
        id: gallery
        width: 560
        height: 760
        visible: true
        color: ThemeManager.background

        Column {
            id: rows
            width: parent.width

            Chat.ChatMessageExternal {
                date: "28 DEC 2026"
                group: true
                show_group_info: true
                src: 104
                username: "Dave Dalton"
                initial_avatar: "DD"
                text: "Hi"
            }
            Chat.ChatMessagePersonal {
                padding: 6
                flag: 1
                text: "A long message that goes on and on, past the width any bubble of this list can give it, so that it wraps at its word boundaries"
            }
            Chat.ChatMessageExternal {
                group: false
                text: "read <a href=\"example.org\" style=\"color:#08C4F7;\">example.org</a> today"
                linkWebPreview: "https://example.org"
                titleWebPreview: "Example Domain"
                descriptionWebPreview: "This domain is for use in illustrative examples in documents."
            }
            Chat.ChatMessagePersonal {
                padding: 6
                flag: 3
                isEdited: true
                text: "edited once"
            }
            Chat.ChatMessageExternal {
                group: false
                isDeleted: true
                text: "\u29b8 Message deleted"
            }
            Chat.ChatMessagePersonal {
                padding: 6
                text: "\ud83d\ude00"
            }
            Chat.ChatMessagePersonal {
                padding: 6
                flag: 4
                reply: true
                reply_user: "Dave Dalton"
                reply_text: "The message this one answers"
                text: "answering it"
                searchText: "ANS"
            }
        }
    }

    function still() {
        for (let i = 0; i < rows.children.length; ++i) {
            const body = findChild(rows.children[i], "body")
            if (body)
                body.cursorVisible = false
        }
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
        compare(viewBench.compareWithReference(gallery, "delegate-text-" + data.theme), "")
    }
}
