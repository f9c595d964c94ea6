pragma Singleton
import QtQuick

// The parts a message row rarely shows, made from their own documents the first time the row
// shows them: the day header and the selection background (stacked below the row's own items),
// the loading shimmer and the file name's tip. aRow is the row: its date, selected, dateSection,
// contentLoading and fileName properties drive them.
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

    // The shimmer over aParent (the row's bubble) while the row's content loads.
    function makeLoadingEffect(aRow, aParent, aOpacity) {
        const effect = Qt.createComponent("LoadingShimmer.qml").createObject(aParent, {
            objectName: "loadingEffect", loading: Qt.binding(() => aRow.contentLoading) })
        if (aOpacity !== undefined)
            effect.opacity = aOpacity
        return effect
    }

    // The file name's tip, shown after a pause while aHovered() holds and the row has a name.
    function makeFileNameTip(aRow, aHovered) {
        return Qt.createComponent("FileNameTip.qml").createObject(aRow, {
            objectName: "fileNameTip", delay: 500, text: Qt.binding(() => aRow.fileName),
            visible: Qt.binding(() => aHovered() && aRow.fileName !== "") })
    }
}
