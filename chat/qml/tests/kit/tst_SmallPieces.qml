import QtQuick
import QtTest
import velkora.themeManager 1.0
import "qrc:/qt/qml/chat/qml/TLStyle" as TLStyle

Item {
    id: testCase
    width: 300
    height: 200

    TestCase {
        name: "IconAndSeparator"
        when: windowShown

        Component {
            id: iconComponent
            TLStyle.TLIcon {
                width: 20
                height: 30
                source: "qrc:/icons/phone.dark.svg"
                color: "#cad4e3"
            }
        }
        Component {
            id: separatorComponent
            Item {
                width: 200
                height: 40
                property alias separator: separator
                TLStyle.TLSeparator {
                    id: separator
                }
            }
        }

        function test_iconLoadsAtTheSmallerSide() {
            const icon = createTemporaryObject(iconComponent, testCase)
            const picture = findChild(icon, "picture")
            tryCompare(picture, "status", Image.Ready)
            compare(picture.sourceSize.height, 20)
            compare(picture.height, 20)
            verify(Qt.colorEqual(findChild(icon, "tint").color, "#cad4e3"))
        }

        function test_iconSizeWins() {
            const icon = createTemporaryObject(iconComponent, testCase, {"size": 15})
            const picture = findChild(icon, "picture")
            tryCompare(picture, "status", Image.Ready)
            compare(picture.sourceSize.height, 15)
            compare(picture.height, 15)
            icon.width = 100
            icon.height = 100
            compare(picture.sourceSize.height, 15)
        }

        function test_separator() {
            const holder = createTemporaryObject(separatorComponent, testCase)
            const separator = holder.separator
            compare(separator.height, 10)
            compare(separator.width, 200)
            const line = findChild(separator, "line")
            verify(line.visible)
            compare(line.width, 200 - 16)
            verify(Qt.colorEqual(line.color, ThemeManager.unfocusedForeground))
            separator.transparent = true
            compare(separator.height, 10)
            verify(!line.visible)
        }
    }
}
