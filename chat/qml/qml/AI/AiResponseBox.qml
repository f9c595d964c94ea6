import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import velkora.aiManager 1.0
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle

// The writing aids' answer over the conversation: the text with "Apply changes", which hands it to
// the holder, and a close button that discards it. A box shows only the answer asked for its own
// chat (-1: the main window's, whichever chat that shows).
Item {
    id: box

    property int maxHeight: 0
    property int maxWidth: 0
    property int chatDBID: -1
    readonly property bool ownAnswer: AIManager.modelAIResponseChatDBID === chatDBID
    property string modelResponse: ownAnswer ? AIManager.modelAIResponse : ""

    signal applyChanges(string text)

    // The natural width of the content: its texts unwrapped, or the button, with the margins.
    width: Math.min(Math.max(Math.max(naturalTitle.implicitWidth, naturalAnswer.implicitWidth, 100) + 20, 200), maxWidth)
    height: Math.min(content.implicitHeight, maxHeight)
    visible: modelResponse !== ""
    enabled: visible

    Text {
        id: naturalTitle
        visible: false
        text: title.text
        font: title.font
    }
    Text {
        id: naturalAnswer
        visible: false
        textFormat: Text.PlainText
        text: box.modelResponse
        font: answer.font
    }

    Rectangle {
        objectName: "card"
        anchors.fill: parent
        radius: 12
        color: ThemeManager.alternateBackground

        Flickable {
            id: scrollArea
            objectName: "scrollArea"
            anchors.fill: parent
            clip: true
            contentWidth: width
            contentHeight: content.implicitHeight
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: content
                width: scrollArea.width
                spacing: 0

                Text {
                    id: title
                    objectName: "title"
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    Layout.bottomMargin: 8
                    Layout.leftMargin: 10
                    Layout.rightMargin: 10
                    text: qsTr("Model response:")
                    color: ThemeManager.foreground
                    font.pixelSize: 15
                    font.bold: true
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                }
                Text {
                    id: answer
                    objectName: "answer"
                    Layout.fillWidth: true
                    Layout.leftMargin: 10
                    Layout.rightMargin: 10
                    Layout.bottomMargin: 15
                    // Outside input: shown as it came, never as markup.
                    textFormat: Text.PlainText
                    text: box.modelResponse
                    color: ThemeManager.foreground
                    font.pixelSize: 15
                    font.bold: true
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                }
                TLStyle.Button {
                    objectName: "applyButton"
                    Layout.preferredWidth: 100
                    Layout.preferredHeight: 30
                    Layout.alignment: Qt.AlignLeft
                    Layout.leftMargin: 10
                    Layout.rightMargin: 10
                    Layout.bottomMargin: 10
                    mText: qsTr("Apply changes")
                    mRadius: 10
                    mColor: ThemeManager.background
                    mTextColor: ThemeManager.accent
                    onClicked: box.applyChanges(box.modelResponse)
                }
            }
        }

        TLStyle.Button {
            objectName: "closeButton"
            width: 34
            height: 34
            anchors.top: parent.top
            anchors.topMargin: 5
            anchors.right: parent.right
            anchors.rightMargin: 5
            mRadius: 10
            mColor: ThemeManager.background
            iconSource: TLStyle.TLIcons.close
            Accessible.name: qsTr("Close")
            onClicked: AIManager.cleanModelResponse()
        }
    }
}
