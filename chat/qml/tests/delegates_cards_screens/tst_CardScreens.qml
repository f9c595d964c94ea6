import QtQuick
import QtQuick.Window
import QtTest
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import "qrc:/qt/qml/chat/qml/Chat" as Chat
import "../support"

// The contact-card, missed-call and position rows under Xvfb, in both themes: sent and received,
// in person and group chats, with and without a quoted message; the pointer parked off every row.
ViewTestCase {
    id: testCase
    name: "CardScreens"

    readonly property string vcardMarkup: "<b>Bold</b> <img src=\"x.png\">"

    Window {
        id: cards
        width: 1020
        height: 570
        visible: true
        color: ThemeManager.background

        Grid {
            id: cardGrid
            columns: 3
            Item {
                width: 340; height: 190
                Chat.ChatContactExternal {
                    date: "28 DEC 2026"; group: false; name: "Paolo Rossi"; number: "+39 333 1234567"; time: "09:41"
                }
            }
            Item {
                width: 340; height: 190
                Chat.ChatContactExternal {
                    group: true; show_group_info: true; src: 102; username: "Bob Baker"; initial_avatar: "BB"
                    name: "Paolo Rossi"; number: "+39 333 1234567"; time: "09:41"
                }
            }
            Item {
                width: 340; height: 190
                Chat.ChatContactExternal {
                    group: true; show_group_info: true; src: 104; username: "Dave Dalton"; initial_avatar: "DD"
                    reply: true; reply_user: "Alice Archer"; reply_text: "Whom should I call?"
                    name: "Bartholomew Montgomery-Fitzwilliam"; number: "+39 333 1234567 890 123 456"; time: "09:41"
                }
            }
            Item {
                width: 340; height: 190
                Chat.ChatContactExternal {
                    group: false; reply: true; reply_user: "Alice Archer"; reply_text: "Any number?"
                    name: ""; number: ""; time: "09:41"
                }
            }
            Item {
                width: 340; height: 190
                Chat.ChatContactPersonal {
                    group: false; name: testCase.vcardMarkup; number: "<i>555</i>"; time: "09:41"; flag: 0
                }
            }
            Item {
                width: 340; height: 190
                Chat.ChatContactPersonal {
                    group: true; reply: true; reply_user: "Bob Baker"; reply_text: "Send me the plumber"
                    name: "Bartholomew Montgomery-Fitzwilliam"; number: "+39 333 1234567 890 123 456"; time: "09:41"; flag: 4
                }
            }
            Item {
                width: 340; height: 190
                Chat.ChatMissedCall {
                    date: "28 DEC 2026"; group: false; time: "09:41"
                }
            }
            Item {
                width: 340; height: 190
                Chat.ChatMissedCall {
                    group: true; time: "09:41"; selected: true
                }
            }
            Item {
                width: 340; height: 190
                Chat.ChatContactPersonal {
                    date: "28 DEC 2026"; group: false; name: "Anna"; number: "+1 555"; time: "09:41"; flag: 7
                }
            }
        }
    }

    Window {
        id: positions
        width: 1020
        height: 600
        visible: true
        color: ThemeManager.background

        Grid {
            id: positionGrid
            columns: 3
            Item {
                width: 340; height: 200
                Chat.ChatPositionExternal {
                    date: "28 DEC 2026"; group: false; time: "09:41"
                }
            }
            Item {
                width: 340; height: 200
                Chat.ChatPositionExternal {
                    group: true; show_group_info: true; src: 102; username: "Bob Baker"; initial_avatar: "BB"
                    latitude: "45.5"; longitude: "-9.2"; time: "09:41"
                }
            }
            Item {
                width: 340; height: 200
                Chat.ChatPositionExternal {
                    group: true; show_group_info: true; src: 104; username: "Dave Dalton"; initial_avatar: "DD"
                    reply: true; reply_user: "Alice Archer"; reply_text: "Where are you?"
                    latitude: "45.464211"; longitude: "9.191383"; time: "09:41"
                }
            }
            Item {
                width: 340; height: 200
                Chat.ChatPositionExternal {
                    group: true; show_group_info: false; reply: true; reply_user: "Alice Archer"; reply_text: "And now?"
                    latitude: "<img src=\"x.png\">"; longitude: "<b>9</b>"; time: "09:41"
                }
            }
            Item {
                width: 340; height: 200
                Chat.ChatPositionPersonal {
                    group: false; latitude: "45.5"; longitude: "-9.2"; time: "09:41"; flag: 1
                }
            }
            Item {
                width: 340; height: 200
                Chat.ChatPositionPersonal {
                    group: true; reply: true; reply_user: "Bob Baker"; reply_text: "Where do we meet?"
                    latitude: "45.464211"; longitude: "9.191383"; time: "09:41"; flag: 3
                }
            }
            Item {
                width: 340; height: 200
                Chat.ChatPositionPersonal {
                    date: "28 DEC 2026"; group: false; latitude: ""; longitude: ""; time: "09:41"; flag: 5
                }
            }
            Item {
                width: 340; height: 200
                Chat.ChatPositionPersonal {
                    group: false; latitude: "45.4642110001"; longitude: "-179.9999"; time: "09:41"; flag: 0
                }
            }
            Item {
                width: 340; height: 200
                Chat.ChatPositionExternal {
                    group: false; show_group_info: true; username: "Bob Baker"; latitude: "-33.8688"; longitude: "151.2093"; time: "09:41"
                }
            }
        }
    }

    function rowsOf(aGrid) {
        const rows = []
        for (let i = 0; i < aGrid.children.length; ++i) {
            const cell = aGrid.children[i]
            if (cell.children.length > 0)
                rows.push(cell.children[0])
        }
        return rows
    }
    function still(aGrid) {
        const rows = rowsOf(aGrid)
        compare(rows.length, 9)
        for (const row of rows)
            tryVerify(() => !isPolishScheduled(findChild(row, "columnText")), 5000)
    }
    function cleanupTestCase() {
        SettingsManager.theme = "dark"
    }
    function test_pictures_data() {
        return [
            { tag: "cards, dark", theme: "dark", window: "cards" },
            { tag: "cards, light", theme: "light", window: "cards" },
            { tag: "positions, dark", theme: "dark", window: "positions" },
            { tag: "positions, light", theme: "light", window: "positions" },
        ]
    }
    function test_pictures(data) {
        const window = data.window === "cards" ? cards : positions
        SettingsManager.theme = data.theme
        tryVerify(() => window.visible && window.width === 1020, 10000)
        still(data.window === "cards" ? cardGrid : positionGrid)
        // The pointer off every row.
        mouseMove(window.contentItem, window.width - 1, window.height - 1)
        waitForRendering(window.contentItem, 5000)
        compare(viewBench.compareWithReference(window, "delegate-cards-" + data.window + "-" + data.theme), "")
    }
}
