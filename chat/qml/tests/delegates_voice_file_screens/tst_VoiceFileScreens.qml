import QtQuick
import QtQuick.Window
import QtTest
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import velkora.types 1.0
import "qrc:/qt/qml/chat/qml/Chat" as Chat
import "../support"

// The file and voice-message rows under Xvfb, in both themes: every state of the four rows'
// tables, with caption, reply and a group's sender. The transfer buttons' pulse is stopped half
// way and the captions' carets hidden, so that the pictures hold still.
ViewTestCase {
    id: testCase
    name: "VoiceFileScreens"

    readonly property string uploaded: "2026-12-28 10:00:00"
    readonly property var wave: [0.1, 0.3, 0.5, 0.8, 1, 0.7, 0.4, 0.2, 0.1, 0.05, 0.2, 0.5, 0.9, 0.6, 0.3, 0.1,
                                 0.2, 0.4, 0.6, 0.8, 0.6, 0.4, 0.2, 0.1, 0.3, 0.6, 0.9, 1, 0.8, 0.5, 0.3, 0.2,
                                 0.1, 0.2, 0.3, 0.2, 0.1, 0.05, 0.1, 0.2]

    Window {
        id: files
        width: 1020
        height: 720
        visible: true
        color: ThemeManager.background

        Grid {
            id: fileGrid
            columns: 3
            Item {
                width: 340; height: 180
                Chat.ChatFileExternal {
                    date: "28 DEC 2026"; group: true; show_group_info: true; src: 104; username: "Dave Dalton"; initial_avatar: "DD"
                    fileState: Message.Missing; filePath: "/home/alice/minutes.docx"; fileName: "minutes.docx"; fileSize: 48213
                    text: "The  minutes,\nas <b>promised</b>"; time: "09:41"
                }
            }
            Item {
                width: 340; height: 180
                Chat.ChatFileExternal {
                    fileState: Message.Downloading; transferProgress: 42.4; filePath: "/home/alice/budget.xlsx"
                    fileName: "budget.xlsx"; fileSize: 1048575; text: ""; time: "09:41"; group: false
                }
            }
            Item {
                width: 340; height: 180
                Chat.ChatFileExternal {
                    fileState: Message.Available; filePath: "/home/alice/a-very-long-name-of-the-harbour-works-report.pdf"
                    fileName: "a-very-long-name-of-the-harbour-works-report.pdf"; fileSize: 2147483647
                    reply: true; reply_user: "Alice Archer"; reply_text: "Send me the report"; text: "here it is"; time: "09:41"; group: false
                }
            }
            Item {
                width: 340; height: 180
                Chat.ChatFileExternal {
                    fileState: Message.Uploading; transferProgress: 5; filePath: "/home/alice/archive.tar.zip"
                    fileName: "archive.tar.zip"; fileSize: 512; text: ""; time: "09:41"; group: false
                }
            }
            Item {
                width: 340; height: 180
                Chat.ChatFilePersonal {
                    fileState: Message.Missing; fileDate: ""; filePath: "/home/alice/notes.txt"; fileName: "notes.txt"
                    fileSize: 1536; text: ""; time: "09:41"; flag: 5; group: false
                }
            }
            Item {
                width: 340; height: 180
                Chat.ChatFilePersonal {
                    fileState: Message.Missing; fileDate: testCase.uploaded; filePath: "/home/alice/slides.pptx"
                    fileName: "slides.pptx"; fileSize: 1073741824; text: ""; time: "09:41"; flag: 4; group: false
                }
            }
            Item {
                width: 340; height: 180
                Chat.ChatFilePersonal {
                    fileState: Message.Downloading; fileDate: testCase.uploaded; transferProgress: 99.6
                    filePath: "/home/alice/README"; fileName: "README"; fileSize: 0; text: ""; time: "09:41"; flag: 3; group: false
                }
            }
            Item {
                width: 340; height: 180
                Chat.ChatFilePersonal {
                    fileState: Message.Available; fileDate: ""; filePath: "/home/alice/plan.pdf"; fileName: "plan.pdf"
                    fileSize: 20480; text: "not uploaded yet"; time: "09:41"; flag: 5; group: false
                }
            }
            Item {
                width: 340; height: 180
                Chat.ChatFilePersonal {
                    fileState: Message.Available; fileDate: testCase.uploaded; filePath: "/home/alice/plan.pdf"; fileName: "plan.pdf"
                    fileSize: 20480; reply: true; reply_user: "Dave Dalton"; reply_text: "The plan?"; text: "the plan"
                    time: "09:41"; flag: 0; group: false
                }
            }
            Item {
                width: 340; height: 180
                Chat.ChatFilePersonal {
                    fileState: Message.Uploading; fileDate: ""; transferProgress: 42.4; filePath: "/home/alice/letter.doc"
                    fileName: "letter.doc"; fileSize: 3000; text: ""; time: "09:41"; flag: 5; group: true
                }
            }
            Item {
                width: 340; height: 180
                Chat.ChatFilePersonal {
                    fileState: Message.Uploading; fileDate: testCase.uploaded; transferProgress: 70
                    filePath: "/home/alice/sheet.xls"; fileName: "sheet.xls"; fileSize: 3000; text: ""; time: "09:41"; flag: 2; group: false
                }
            }
            Item {
                width: 340; height: 180
                Chat.ChatFileExternal {
                    group: true; show_group_info: false; fileState: Message.Available; filePath: "/home/alice/PAPER.PDF"
                    fileName: "PAPER.PDF"; fileSize: 700; text: ""; time: "09:41"
                }
            }
        }
    }

    Window {
        id: voices
        width: 1020
        height: 600
        visible: true
        color: ThemeManager.background

        Grid {
            id: voiceGrid
            columns: 3
            Item {
                width: 340; height: 150
                Chat.ChatAudioExternal {
                    date: "28 DEC 2026"; group: true; show_group_info: true; src: 104; username: "Dave Dalton"; initial_avatar: "DD"
                    fileState: Message.Missing; fileName: "voice.wav"; duration: 0; time: "09:41"
                }
            }
            Item {
                width: 340; height: 150
                Chat.ChatAudioExternal {
                    fileState: Message.Downloading; transferProgress: 42.4; fileName: "voice.wav"; time: "09:41"
                }
            }
            Item {
                width: 340; height: 150
                Chat.ChatAudioExternal {
                    fileState: Message.Available; fileName: "voice.wav"; duration: 65000; position: 20000; isPlaying: true
                    waveformValues: testCase.wave; time: "09:41"
                }
            }
            Item {
                width: 340; height: 150
                Chat.ChatAudioExternal {
                    fileState: Message.Available; fileName: "voice.wav"; duration: 5500; position: 0
                    reply: true; reply_user: "Alice Archer"; reply_text: "Say it out loud"; time: "09:41"
                }
            }
            Item {
                width: 340; height: 150
                Chat.ChatAudioExternal {
                    fileState: Message.Uploading; transferProgress: 5; fileName: "voice.wav"; time: "09:41"
                }
            }
            Item {
                width: 340; height: 150
                Chat.ChatAudioPersonal {
                    fileState: Message.Available; fileDate: testCase.uploaded; fileName: "mine.wav"; duration: 12000; position: 6000
                    waveformValues: testCase.wave; time: "09:41"; flag: 0; group: false
                }
            }
            Item {
                width: 340; height: 150
                Chat.ChatAudioPersonal {
                    fileState: Message.Available; fileDate: ""; fileName: "mine.wav"; duration: 12000; time: "09:41"; flag: 5; group: false
                }
            }
            Item {
                width: 340; height: 150
                Chat.ChatAudioPersonal {
                    fileState: Message.Uploading; fileDate: ""; transferProgress: 42.4; fileName: "mine.wav"; time: "09:41"; flag: 5; group: false
                }
            }
            Item {
                width: 340; height: 150
                Chat.ChatAudioPersonal {
                    fileState: Message.Missing; fileDate: testCase.uploaded; fileName: "mine.wav"; time: "09:41"; flag: 4; group: false
                }
            }
            Item {
                width: 340; height: 150
                Chat.ChatAudioPersonal {
                    fileState: Message.Missing; fileDate: ""; fileName: "mine.wav"; time: "09:41"; flag: 3; group: false
                }
            }
            Item {
                width: 340; height: 150
                Chat.ChatAudioPersonal {
                    fileState: Message.Downloading; fileDate: testCase.uploaded; transferProgress: 99.6; fileName: "mine.wav"
                    time: "09:41"; flag: 2; group: false
                }
            }
            Item {
                width: 340; height: 150
                Chat.ChatAudioPersonal {
                    fileState: Message.Available; fileDate: testCase.uploaded; fileName: "mine.wav"; duration: 3000; position: 3000
                    reply: true; reply_user: "Dave Dalton"; reply_text: "What did you say?"; time: "09:41"; flag: 1; group: true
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
    // Every row of a grid held still: its transfer button's pulse half way, its caption without
    // caret, its layouts done.
    function still(aGrid) {
        const rows = rowsOf(aGrid)
        compare(rows.length, 12)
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
            tryVerify(() => !isPolishScheduled(findChild(row, "columnText")), 5000)
        }
    }
    function cleanupTestCase() {
        SettingsManager.theme = "dark"
    }
    function test_pictures_data() {
        return [
            { tag: "files, dark", theme: "dark", window: "files" },
            { tag: "files, light", theme: "light", window: "files" },
            { tag: "voices, dark", theme: "dark", window: "voices" },
            { tag: "voices, light", theme: "light", window: "voices" },
        ]
    }
    function test_pictures(data) {
        const window = data.window === "files" ? files : voices
        SettingsManager.theme = data.theme
        tryVerify(() => window.visible && window.width === 1020, 10000)
        still(data.window === "files" ? fileGrid : voiceGrid)
        waitForRendering(window.contentItem, 5000)
        compare(viewBench.compareWithReference(window, "delegate-voice-file-" + data.window + "-" + data.theme), "")
    }
}
