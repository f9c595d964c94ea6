import QtQuick
import QtQuick.Layouts
import QtTest
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import "qrc:/qt/qml/chat/qml/TLStyle" as TLStyle
import "qrc:/qt/qml/chat/qml/TLComponents" as TLComponents

// Under a real X server (Xvfb with Mesa): the tint of a one-colour icon drawn in its colour, and a
// gallery of the kit's controls written out once per theme for review.
Item {
    id: root
    width: 720
    height: 780

    Rectangle {
        id: tintStage
        width: 64
        height: 64
        color: "#0000ff"
        TLStyle.TLIcon {
            anchors.fill: parent
            source: "qrc:/icons/plus.dark.svg"
            color: "#ff0000"
        }
    }

    Rectangle {
        id: gallery
        x: 80
        width: 620
        height: 760
        color: ThemeManager.background

        GridLayout {
            anchors.fill: parent
            anchors.margins: 12
            columns: 3
            rowSpacing: 10
            columnSpacing: 12

            TLStyle.Button { Layout.preferredWidth: 40; Layout.preferredHeight: 40; iconSource: TLStyle.TLIcons.gear }
            TLStyle.Button { Layout.preferredWidth: 120; Layout.preferredHeight: 36; mText: "Send"; mColor: ThemeManager.accent; mTextColor: ThemeManager.onAccentForeground }
            TLStyle.Button { Layout.preferredWidth: 120; Layout.preferredHeight: 36; mText: "Disabled"; enabled: false }
            TLStyle.Button { Layout.preferredWidth: 120; Layout.preferredHeight: 36; mText: "Checked"; mChecked: true }
            TLStyle.TLIcon { Layout.preferredWidth: 24; Layout.preferredHeight: 24; source: TLStyle.TLIcons.phone; color: "#cad4e3" }
            TLStyle.TLSeparator { Layout.preferredWidth: 160 }
            TLStyle.TLTextField { Layout.preferredWidth: 180; placeholderText: "User name" }
            TLStyle.TLTextField { Layout.preferredWidth: 180; echoMode: TextInput.Password; text: "secret" }
            TLStyle.TLTextField { Layout.preferredWidth: 180; text: "wrong"; error: true }
            TLStyle.TLSlider { Layout.preferredWidth: 180; from: 10; to: 18; stepSize: 1; value: 14 }
            TLComponents.TLCounterBadge { mCount: 5 }
            TLComponents.TLCounterBadge { mCount: 12 }
            TLComponents.TLSearchBar { Layout.preferredWidth: 200; Layout.preferredHeight: 40 }
            TLComponents.TLSearchBar { Layout.preferredWidth: 200; Layout.preferredHeight: 40; text: "ada" }
            Item { Layout.preferredWidth: 1; Layout.preferredHeight: 1 }
            TLComponents.TLSwitch {}
            TLComponents.TLSwitch { checked: true }
            TLComponents.TLAvatar { dbid: 3; isGroup: false; avatarText: "AL"; status: 1 }
            TLComponents.TLAvatar { dbid: 4; isGroup: false; avatarText: "BO"; status: 0 }
            TLComponents.TLAvatar {}
            TLComponents.TLTabButton { icon.source: TLStyle.TLIcons.chat; mCounterValue: 5; checked: true }
            TLComponents.TLComboBox { Layout.preferredWidth: 150 }
            TLComponents.CircleSpinner { radius: 15; color: ThemeManager.accent }
            TLComponents.TLProgressBar { Layout.preferredWidth: 180; value: 0.42 }
            TLComponents.TLRadioButton { text: "Normal"; checked: true }
            TLComponents.TLTextButton { text: "Next"; font.bold: true }
            TLComponents.TLTextBanner { Layout.columnSpan: 2; text: "Messages copied to the clipboard." }
            TLComponents.TLTextField { Layout.preferredWidth: 160; placeholderText: "Group Name" }
            Item {
                Layout.preferredWidth: 180
                Layout.preferredHeight: 120
                TLStyle.TLMenu {
                    id: menu
                    TLStyle.TLMenuItem { text: "Reply"; mIconPath: TLStyle.TLIcons.reply }
                    TLStyle.TLMenuItem { text: "Copy"; mIconPath: TLStyle.TLIcons.copy; enabled: false }
                    TLStyle.TLMenu { title: "Mute"; TLStyle.TLMenuItem { text: "1 hour" } }
                }
            }
        }
    }

    Component {
        id: pictureComponent
        Image {
            asynchronous: false
            cache: false
        }
    }

    TestCase {
        name: "Screens"
        when: windowShown

        function test_tintedIconIsDrawnInItsColour() {
            SettingsManager.theme = "dark"
            waitForRendering(tintStage)
            const image = grabImage(tintStage)
            let red = 0
            let foreign = 0
            for (let y = 0; y < image.height; ++y) {
                for (let x = 0; x < image.width; ++x) {
                    const r = image.red(x, y), g = image.green(x, y), b = image.blue(x, y)
                    if (r > 200 && g < 60 && b < 60)
                        ++red
                    if (g > 100)
                        ++foreign // the artwork's own grey would show here
                }
            }
            verify(red > 20, red + " pixels in the tint")
            compare(foreign, 0)
        }

        function test_galleryInBothThemes() {
            verify(screenshotFolder !== "")
            for (const theme of ["dark", "light"]) {
                SettingsManager.theme = theme
                compare(ThemeManager.isDarkTheme, theme === "dark")
                compare(gallery.color.toString(), ThemeManager.background.toString())
                const path = screenshotFolder + "/kit-gallery-" + theme + ".png"
                menu.popup(0, 0)
                tryCompare(menu, "opened", true)
                waitForRendering(root)
                // A fresh rendering of the gallery into a picture of its own.
                let saved = false
                gallery.grabToImage(function(result) {
                    saved = result.saveToFile(path)
                })
                tryVerify(() => saved, 5000, path)
                const image = grabImage(root)
                menu.close()
                tryCompare(menu, "visible", false)

                // The file reads back as a picture of the gallery with more than one colour.
                const picture = createTemporaryObject(pictureComponent, root, {"source": "file://" + path})
                compare(picture.status, Image.Ready, path)
                compare(picture.sourceSize.width, gallery.width)
                let colours = {}
                for (let y = 0; y < image.height; y += 7) {
                    for (let x = 0; x < image.width; x += 7)
                        colours[image.pixel(x, y)] = true
                }
                verify(Object.keys(colours).length > 5, theme + " is not blank")
            }
            SettingsManager.theme = "dark"
        }
    }
}
