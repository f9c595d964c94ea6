pragma Singleton
import QtQuick

// The day header and the selection background of a message row, made from their own documents
// the first time the row shows them (most rows show neither), stacked below the row's own items.
// aRow is the row: its date, selected and dateSection properties drive them.
QtObject {
    // The day header at the row's top, shown while the row opens a day.
    function makeDateSection(aRow: Item): Item {
        return Qt.createComponent("DateSection.qml").createObject(aRow, {
            objectName: "dateSection", z: -1, section: Qt.binding(() => aRow.date),
            visible: Qt.binding(() => aRow.date !== "") })
    }

    // The selection background, below the day header when the row has one.
    function makeSelection(aRow: Item): Item {
        const selection = Qt.createComponent("MessageSelection.qml").createObject(aRow, {
            objectName: "selection", z: -1, selected: Qt.binding(() => aRow.selected) })
        // (An item-typed property takes its binding once the part is made.)
        selection.header = Qt.binding(() => aRow.dateSection)
        return selection
    }
}
