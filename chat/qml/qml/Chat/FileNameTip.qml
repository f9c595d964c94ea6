import QtQuick
import "../TLStyle" as TLStyle

// The tooltip with an attachment's file name, over the item that holds it. Its holder decides
// when it shows; the tooltip itself is made only then, since a row seldom shows one, and let go
// when it hides.
Item {
    id: tip

    property string text: ""
    property int delay: 800
    property int timeout: 3000
    // The tooltip while the tip shows.
    property QtObject popup: null
    readonly property bool opened: popup ? popup.opened : false

    function follow() {
        if (visible && !popup) {
            popup = popupComponent.createObject(tip)
        } else if (!visible && popup) {
            const gone = popup
            popup = null
            gone.destroy()
        }
    }

    onVisibleChanged: follow()
    Component.onCompleted: follow()

    Component {
        id: popupComponent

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
