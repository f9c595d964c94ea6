pragma Singleton
import QtQuick
import "../TLStyle" as TLStyle

// The parts a message row rarely shows, made from their own documents the first time the row
// shows them: the day header and the selection background (stacked below the row's own items),
// the loading shimmer, the file name's tip, the sender's avatar and name, the linked page's
// preview and the quote. aRow is the row: its date, selected, dateSection,
// contentLoading, fileName, group and sender, preview and reply properties drive them.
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

    // The sender's avatar beside aBubble, shown while the row shows its group's sender.
    function makeSenderAvatar(aRow: Item, aBubble: Item): Item {
        return Qt.createComponent("SenderAvatar.qml").createObject(aRow, {
            objectName: "avatar", bubble: aBubble, shown: Qt.binding(() => aRow.group && aRow.show_group_info),
            src: Qt.binding(() => aRow.src), initial_avatar: Qt.binding(() => aRow.initial_avatar) })
    }

    // The sender's name at the top of aColumn (the bubble's column), at most as wide as it.
    function makeSenderName(aRow: Item, aColumn: Item): Item {
        const header = Qt.createComponent("SenderNameHeader.qml").createObject(aColumn, {
            objectName: "usernameTextContainer", shown: Qt.binding(() => aRow.group && aRow.show_group_info),
            src: Qt.binding(() => aRow.src), username: Qt.binding(() => aRow.username),
            clickEnabled: Qt.binding(() => !aRow.isDeleted), custom_margin: 8, x: 8, y: 4 })
        header.width = Qt.binding(() => Math.min(header.implicitWidth, aColumn.width - 16))
        header.height = Qt.binding(() => header.implicitHeight)
        return header
    }

    // The linked page's preview in aColumn, aTop() its y; a click opens the page.
    function makeWebPreview(aRow: Item, aColumn: Item, aPersonal: bool, aTop): Item {
        const preview = Qt.createComponent("WebPreviewMessage.qml").createObject(aColumn, {
            objectName: "webPreviewBox", row: aRow, custom_width: Qt.binding(() => aColumn.width),
            title: Qt.binding(() => aRow.titleWebPreview), description: Qt.binding(() => aRow.descriptionWebPreview),
            imageUrl: Qt.binding(() => aRow.imageUrlWebPreview), personal: aPersonal,
            visible: Qt.binding(() => aRow.titleWebPreview !== ""), x: 8, y: Qt.binding(aTop) })
        preview.itemClicked.connect(() => TLStyle.TLUtility.openLink(aRow.linkWebPreview))
        return preview
    }

    // The sender's name filling aSlot, a place kept for it in a card's column.
    function makeSenderNameInSlot(aRow: Item, aSlot: Item): Item {
        return Qt.createComponent("SenderNameHeader.qml").createObject(aSlot, {
            objectName: "usernameTextContainer", shown: Qt.binding(() => aRow.group && aRow.show_group_info),
            src: Qt.binding(() => aRow.src), username: Qt.binding(() => aRow.username), custom_margin: 8,
            width: Qt.binding(() => aSlot.width), height: Qt.binding(() => aSlot.height) })
    }

    // The quote of the answered message in aParent, as wide as aColumn, from aDocument (the sent
    // or received quote); aPlace, if given, holds its x and y.
    function makeQuoteIn(aRow: Item, aParent: Item, aColumn: Item, aDocument: string, aPlace): Item {
        return Qt.createComponent(aDocument).createObject(aParent, Object.assign({
            objectName: "quoted", row: aRow, custom_width: Qt.binding(() => aColumn.width) }, aPlace || {}))
    }

    // The quote at the left of aColumn, aTop() its y.
    function makeQuote(aRow: Item, aColumn: Item, aDocument: string, aTop): Item {
        return makeQuoteIn(aRow, aColumn, aColumn, aDocument, { x: 8, y: Qt.binding(aTop) })
    }
}
