import QtQuick
import "../TLStyle" as TLStyle

// The tooltip with an attachment's file name, over the item that holds it. Its holder decides
// when it shows; the tooltip itself is made only then, since a row seldom shows one.
Item {
    id: tip

    property string text: ""
    property int delay: 800
    property int timeout: 3000
    readonly property bool opened: popup.item ? popup.item.opened : false

    Loader {
        id: popup
        active: tip.visible
        sourceComponent: Component {
            TLStyle.TLTooltip {
                parent: tip.parent
                delay: tip.delay
                timeout: tip.timeout
                text: tip.text
                // Asked for once its delay is set, so that it waits that long.
                Component.onCompleted: visible = true
            }
        }
    }
}
