import QtQuick
import QtQuick.Layouts
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import "MessageText.js" as MessageText

// The caption under a picture or a video: the text as sent, escaped, so that nothing in it is
// read as markup, with its line breaks kept; selectable, with no search mark and no links.
TextEdit {
    // The caption as stored.
    property string source: ""
    property string multipleSpaceTag: "<span style='white-space: pre-wrap;'>"
    property string closeTag: "</span>"
    property int custom_margin: 8

    visible: source !== ""
    // No caption, no document to build: most pictures and videos come without one.
    text: source === "" ? "" : MessageText.captionBody(source, multipleSpaceTag, closeTag)
    textFormat: TextEdit.RichText
    readOnly: true
    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
    font.pixelSize: SettingsManager.textSize
    color: ThemeManager.foreground
    selectByMouse: true
    selectByKeyboard: true
    selectionColor: "lightblue"
    selectedTextColor: "black"
    Layout.fillWidth: true
    Layout.preferredHeight: Math.max(contentHeight, implicitHeight)
    Layout.leftMargin: custom_margin
    Layout.rightMargin: custom_margin
    Layout.topMargin: custom_margin / 4
    Layout.bottomMargin: custom_margin / 2
}
