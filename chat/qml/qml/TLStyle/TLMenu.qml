import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls
import QtQuick.Controls.impl
import velkora.themeManager 1.0

// Every pop-up menu of the interface, filled with TLMenuItem entries.
T.Menu {
    id: control

    margins: 0
    overlap: 1
    padding: 5

    delegate: TLMenuItem {}

    // Every item counts, hidden ones and non-menu items included: a hidden entry takes room
    // unless its height is 0.
    implicitWidth: {
        let widest = 135
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            if (item)
                widest = Math.max(widest, item.width)
        }
        return widest + 2 * padding
    }
    implicitHeight: {
        let total = 0
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            if (item)
                total += item.height
        }
        return total + 2 * padding
    }

    contentItem: ListView {
        objectName: "list"
        implicitHeight: contentHeight
        model: control.contentModel
        clip: true
        currentIndex: control.currentIndex
        interactive: Window.window ? contentHeight + control.topPadding + control.bottomPadding > control.height
                                   : false
        ScrollIndicator.vertical: ScrollIndicator {}
    }

    background: Rectangle {
        radius: 8
        color: ThemeManager.alternateBackground
        border.width: 1
        border.color: ThemeManager.border
    }

    T.Overlay.modal: Rectangle {
        color: Color.transparent(control.palette.shadow, 0.5)
    }
    T.Overlay.modeless: Rectangle {
        color: Color.transparent(control.palette.shadow, 0.12)
    }
}
