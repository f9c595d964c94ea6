import QtQuick
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle
import "MessageText.js" as MessageText

// The text of a text bubble: the model's converted text with the search's first match marked,
// links that open on a click, the larger single-emoji size, and the muted look of a deleted
// message, which can be neither selected nor clicked into.
TextEdit {
    id: area

    // The converted text as the model gives it; the area shows its rich text body.
    property string source: ""
    property string searchText: ""
    property string selectionTag: "<span style='background-color: orange'>"
    property string multipleSpaceTag: "<span style='white-space: pre-wrap;'>"
    property string closeTag: "</span>"
    property bool singleEmoji: false
    property bool deleted: false

    // The width the text takes unwrapped, which the holder sizes the text from, and the width
    // the holder gives the text for it. The first measure is the text's first layout, made at a
    // width no message line reaches rather than at no width: an area without a width lays its
    // text out unwrapped twice as it completes, one with a width once (the text laid out once
    // more at its width). A line wider than that wraps there and still measures wider than any
    // bubble. A change of the text or of its font measures again. (The holder binds fitWidth,
    // not the width.)
    property real naturalWidth: 0
    property real fitWidth: 0
    property bool measured: false

    // (A binding of the document rather than one made when the area completes.)
    width: measured ? fitWidth : 1000000
    Component.onCompleted: {
        naturalWidth = contentWidth
        measured = true
        makeShowMore()
    }
    // (The shown text changes whenever the text is shortened or no longer is: that handler
    // also makes the "Show more" link, one handler fewer in every row.)
    onTextChanged: {
        if (measured) {
            naturalWidth = implicitWidth
            makeShowMore()
        }
    }
    onFontChanged: if (measured) naturalWidth = implicitWidth

    // A long text shows its first part, and a part more at each "Show more": a text of megabytes
    // laid out at once would hold the interface for seconds, and a peer can send one. Copying
    // and forwarding take the whole message from the store.
    readonly property int shownStep: 4000
    property int shownLength: shownStep
    readonly property bool shortened: source.length > shownLength
    readonly property string shown: shortened ? MessageText.shownPrefix(source, shownLength) : source
    property Item showMore: null

    function makeShowMore() {
        if (!shortened || showMore)
            return
        showMore = Qt.createQmlObject("import QtQuick; import velkora.settingsManager 1.0; import velkora.themeManager 1.0; "
                                      + "Text { objectName: 'showMore'; text: qsTr('Show more'); "
                                      + "color: ThemeManager.accent; font.pixelSize: SettingsManager.textSize; "
                                      + "MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor } }",
                                      area, "MessageTextAreaShowMore")
        showMore.y = Qt.binding(() => area.contentHeight)
        showMore.visible = Qt.binding(() => area.shortened)
        showMore.children[0].clicked.connect(() => { area.shownLength += area.shownStep })
    }
    height: implicitHeight + (showMore && shortened ? showMore.height : 0)

    // (Without a search and a line feed, the body is the text in its span: built here rather
    // than by a call per row.)
    text: searchText === "" && shown.indexOf("\n") < 0 ? multipleSpaceTag + shown + closeTag
                                                       : MessageText.highlight(shown, searchText, selectionTag, multipleSpaceTag, closeTag)
    textFormat: TextEdit.RichText
    readOnly: true
    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
    font.pixelSize: SettingsManager.textSize + (singleEmoji ? 35 : 0)
    font.italic: deleted
    color: deleted ? ThemeManager.secondaryForeground : ThemeManager.foreground
    cursorVisible: !deleted
    selectByMouse: !deleted
    selectByKeyboard: !deleted
    selectionColor: "lightblue"
    selectedTextColor: "black"

    onLinkActivated: (aLink) => {
        const link = MessageText.unmarkedLink(aLink, selectionTag, closeTag)
        console.debug("Link activated to: `" + link + "`")
        TLStyle.TLUtility.openLink(MessageText.withScheme(link))
    }

    // The pointing hand over a link: its handler is made the first time a link of this text is
    // hovered (most texts are never pointed at), then follows the hovered link.
    property QtObject linkCursor: null

    onLinkHovered: (aLink) => {
        if (aLink === "" || linkCursor)
            return
        // (Into the item's data, which is what hands a handler its events.)
        linkCursor = Qt.createQmlObject("import QtQuick; HoverHandler { cursorShape: Qt.PointingHandCursor }", area,
                                        "MessageTextAreaLinkCursor")
        linkCursor.enabled = Qt.binding(() => area.hoveredLink !== "")
        area.data.push(linkCursor)
    }

    // The selected part when there is a selection, else the whole message as stored.
    function copyMessage(aClipboard, aTag, aChatDBID) {
        if (selectedText === "")
            aClipboard.copyMessagesInsideTheClipboard([aTag], aChatDBID)
        else
            copy()
    }
}
