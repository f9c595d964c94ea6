import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import velkora.aiManager 1.0
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle
import "../TLComponents" as TLComponents

// The "A.I. settings" page: the writing aids switched on or off, their defaults restored, the
// personal token entered or deleted, the two languages and the service endpoint. Every value
// belongs to the AI manager; the page shows them by binding and changes them only through it, so
// opening the page writes nothing. The token is typed hidden, shown only masked, and its field is
// emptied once it is saved; an endpoint is saved only when the manager would send requests to it.
ColumnLayout {
    id: aiSettingsView
    spacing: 0

    readonly property string token: AIManager.token
    readonly property string endpoint: AIManager.endpoint
    // Whether the endpoint field holds a text other than the saved endpoint ("endpointChanged"
    // is the change signal of endpoint).
    property bool endpointModified: false
    readonly property string inputLanguage: AIManager.inputLanguage
    readonly property string messageLanguage: AIManager.messageLanguage
    readonly property var languageMap: ({
        "English": 0, "Arabic": 1, "Italian": 2, "French": 3, "German": 4, "Spanish": 5
    })
    readonly property bool tokenPresent: token !== ""
    readonly property bool serviceActive: AIManager.status

    // A short token would be mostly shown by the first five and the two before the last
    // character: under 16 characters only the dots are.
    function maskToken(aToken) {
        if (aToken.length < 16)
            return "..."
        return aToken.substring(0, 5) + "..." + aToken.charAt(aToken.length - 3) + aToken.charAt(aToken.length - 2)
    }
    function languageIndex(aLanguage) {
        const index = languageMap[aLanguage]
        return index === undefined ? -1 : index
    }
    // A selector's report: saved when it names an entry, only logged otherwise.
    function saveLanguage(aIndex, aSave) {
        if (aIndex < 0 || aIndex >= languages.count) {
            console.log("Invalid index:", aIndex)
            return
        }
        aSave(languages.get(aIndex).value)
    }
    function saveToken() {
        if (tokenField.text === "")
            return
        // As typed: a token is not trimmed.
        AIManager.saveToken(tokenField.text)
        tokenField.text = ""
    }
    function saveEndpoint() {
        // The manager's own rule: it sends the token to no other address.
        if (!AIManager.isEndpointAllowed(endpointField.text)) {
            endpointFieldBox.border.color = Qt.binding(() => ThemeManager.error)
            return
        }
        endpointModified = false
        endpointFieldBox.border.color = Qt.binding(() => ThemeManager.border)
        AIManager.saveEndpoint(endpointField.text)
    }

    ListModel {
        id: languages
        ListElement { key: 0; value: "English" }
        ListElement { key: 1; value: "Arabic" }
        ListElement { key: 2; value: "Italian" }
        ListElement { key: 3; value: "French" }
        ListElement { key: 4; value: "German" }
        ListElement { key: 5; value: "Spanish" }
    }

    component SectionHeading: Text {
        Layout.fillWidth: true
        Layout.topMargin: 10
        Layout.leftMargin: 5
        Layout.bottomMargin: 5
        color: ThemeManager.secondaryForeground
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }

    Text {
        objectName: "title"
        Layout.topMargin: 15
        Layout.leftMargin: 15
        text: qsTr("A.I. settings")
        color: ThemeManager.foreground
        font.weight: Font.DemiBold
        font.pixelSize: 15
    }

    Item {
        Layout.topMargin: 10
        Layout.leftMargin: 10
        Layout.rightMargin: 10
        Layout.fillWidth: true
        Layout.fillHeight: true

        ScrollView {
            id: scrollView
            objectName: "scrollView"
            anchors.fill: parent
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            ScrollBar.vertical.policy: ScrollBar.AlwaysOff

            ColumnLayout {
                objectName: "content"
                width: scrollView.availableWidth
                spacing: 0

                Text {
                    objectName: "introduction"
                    Layout.fillWidth: true
                    Layout.leftMargin: 5
                    Layout.rightMargin: 5
                    Layout.bottomMargin: 10
                    text: "Enhance your experience with AI-powered features! This section allows you to configure AI functionalities within the application, providing smart assistance, and advanced interactions."
                    textFormat: Text.PlainText
                    color: ThemeManager.foreground
                    font.pixelSize: 15
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                }

                Rectangle {
                    objectName: "disclaimer"
                    Layout.fillWidth: true
                    Layout.preferredHeight: disclaimerColumn.implicitHeight
                    color: ThemeManager.alternateBackground
                    radius: 10

                    ColumnLayout {
                        id: disclaimerColumn
                        anchors.left: parent.left
                        anchors.right: parent.right
                        spacing: 0

                        Text {
                            objectName: "disclaimerTitle"
                            Layout.fillWidth: true
                            Layout.leftMargin: 15
                            Layout.rightMargin: 15
                            Layout.topMargin: 10
                            text: "\u26A0\uFE0F Important Disclaimer"
                            textFormat: Text.PlainText
                            color: ThemeManager.foreground
                            font.pixelSize: 14
                            font.bold: true
                            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        }
                        Text {
                            objectName: "disclaimerText"
                            Layout.fillWidth: true
                            Layout.leftMargin: 15
                            Layout.rightMargin: 15
                            Layout.bottomMargin: 10
                            text: "By default, AI functionalities rely on a <b>third-party model</b>, meaning any information you send is processed externally. However, if you have a <b>personal or trusted model</b>, you can change the endpoint to use your own AI service.<br><br>While all communication with the AI is securely encrypted, be mindful of the data you share when using third-party processing."
                            textFormat: Text.RichText
                            color: ThemeManager.foreground
                            font.pixelSize: 14
                            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        }
                    }
                }

                SectionHeading {
                    objectName: "controlHeading"
                    text: "\u2728 CONTROL"
                }
                SettingsItemSwitch {
                    id: statusRow
                    objectName: "statusRow"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 35
                    mTopRadius: 12
                    mTitle: "Enable AI functionalities"
                    mChecked: aiSettingsView.serviceActive
                    // The switch follows the status too: only a change of the user's is passed on.
                    onCheckedChanged: aChecked => {
                        if (aChecked !== AIManager.status)
                            AIManager.setStatus(aChecked)
                    }
                }
                SettingsItemBase {
                    id: resetRow
                    objectName: "resetRow"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 35
                    mBottomRadius: 12
                    mContentItem: Text {
                        objectName: "title"
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        text: "Restore default settings"
                        textFormat: Text.PlainText
                        color: ThemeManager.foreground
                        font.pixelSize: 14
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: resetDialog.open()
                }

                SectionHeading {
                    objectName: "tokenHeading"
                    text: "\uD83D\uDD0F TOKEN"
                }
                SettingsItemBase {
                    id: tokenCard
                    objectName: "tokenCard"
                    Layout.fillWidth: true
                    Layout.preferredHeight: tokenColumn.implicitHeight
                    mTopRadius: 12
                    mBottomRadius: 12
                    enabled: aiSettingsView.serviceActive
                    opacity: enabled ? 1 : 0.4
                    mContentItem: ColumnLayout {
                        id: tokenColumn
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        spacing: 0

                        Text {
                            objectName: "tokenPrompt"
                            Layout.fillWidth: true
                            Layout.leftMargin: 4
                            Layout.rightMargin: 4
                            Layout.topMargin: 10
                            text: aiSettingsView.tokenPresent
                                  ? "This is you personal <b>token</b>"
                                  : "Please enter your personal <b>token</b> to activate and access AI features"
                            textFormat: Text.RichText
                            color: ThemeManager.foreground
                            font.pixelSize: 14
                            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        }
                        Item {
                            objectName: "tokenEntry"
                            visible: !aiSettingsView.tokenPresent
                            Layout.fillWidth: true
                            Layout.preferredHeight: 40

                            Rectangle {
                                id: tokenFieldBox
                                objectName: "tokenFieldBox"
                                anchors.fill: parent
                                anchors.margins: 4
                                color: ThemeManager.search
                                border.width: 0.4
                                border.color: ThemeManager.border
                                radius: height * 0.4

                                RowLayout {
                                    anchors.fill: parent
                                    spacing: 0

                                    Image {
                                        objectName: "tokenIcon"
                                        Layout.leftMargin: 8
                                        Layout.alignment: Qt.AlignVCenter
                                        Layout.preferredHeight: tokenFieldBox.height / 2
                                        sourceSize.height: tokenFieldBox.height / 2
                                        fillMode: Image.PreserveAspectFit
                                        source: TLStyle.TLIcons.token
                                    }
                                    TextField {
                                        id: tokenField
                                        objectName: "tokenField"
                                        Layout.fillWidth: true
                                        Layout.fillHeight: true
                                        placeholderText: "Insert token"
                                        placeholderTextColor: "#848484"
                                        color: ThemeManager.foreground
                                        font.pixelSize: 14
                                        echoMode: TextInput.Password
                                        background: null
                                    }
                                }
                            }
                        }
                        TLStyle.Button {
                            objectName: "saveTokenButton"
                            visible: !aiSettingsView.tokenPresent
                            Layout.preferredWidth: 70
                            Layout.preferredHeight: 30
                            Layout.alignment: Qt.AlignRight
                            Layout.rightMargin: 10
                            Layout.bottomMargin: 10
                            mText: "Save token"
                            mTextColor: ThemeManager.accent
                            mColor: ThemeManager.alternateBackground
                            onClicked: aiSettingsView.saveToken()
                        }
                        RowLayout {
                            objectName: "tokenRow"
                            visible: aiSettingsView.tokenPresent
                            Layout.fillWidth: true
                            Layout.preferredHeight: 40
                            Layout.bottomMargin: 10
                            spacing: 0

                            Image {
                                objectName: "tokenRowIcon"
                                Layout.leftMargin: 8
                                Layout.alignment: Qt.AlignVCenter
                                Layout.preferredHeight: 22
                                sourceSize.height: 22
                                fillMode: Image.PreserveAspectFit
                                source: TLStyle.TLIcons.token
                            }
                            Text {
                                objectName: "maskedToken"
                                Layout.fillWidth: true
                                Layout.margins: 5
                                Layout.alignment: Qt.AlignVCenter
                                text: aiSettingsView.maskToken(aiSettingsView.token)
                                textFormat: Text.PlainText
                                color: ThemeManager.secondaryForeground
                                font.pixelSize: 14
                                font.bold: true
                                elide: Text.ElideRight
                            }
                            TLStyle.Button {
                                objectName: "deleteTokenButton"
                                toolTip: qsTr("Delete the token")
                                Layout.preferredWidth: 35
                                Layout.preferredHeight: 35
                                Layout.rightMargin: 10
                                Layout.alignment: Qt.AlignVCenter
                                iconSource: TLStyle.TLIcons.deleteIcon
                                onClicked: AIManager.saveToken("")
                            }
                        }
                    }
                }

                SectionHeading {
                    objectName: "languageHeading"
                    text: "\uD83C\uDF99\uFE0F LANGUAGE"
                }
                SettingsItemCombo {
                    id: inputLanguageRow
                    objectName: "inputLanguageRow"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 35
                    mTopRadius: 12
                    mTitle: "Select the language to translate your input text"
                    mModel: languages
                    mTextRole: "value"
                    Component.onCompleted: mCurrentIndex = aiSettingsView.languageIndex(aiSettingsView.inputLanguage)
                    enabled: aiSettingsView.tokenPresent && aiSettingsView.serviceActive
                    opacity: enabled ? 1 : 0.4
                    onCurrentIndexChanged: aIndex => aiSettingsView.saveLanguage(aIndex, AIManager.saveInputLanguage)
                }
                SettingsItemCombo {
                    id: messageLanguageRow
                    objectName: "messageLanguageRow"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 35
                    Layout.bottomMargin: 5
                    mBottomRadius: 12
                    mTitle: "Select the language to translate received messages"
                    mModel: languages
                    mTextRole: "value"
                    Component.onCompleted: mCurrentIndex = aiSettingsView.languageIndex(aiSettingsView.messageLanguage)
                    enabled: aiSettingsView.tokenPresent && aiSettingsView.serviceActive
                    opacity: enabled ? 1 : 0.4
                    onCurrentIndexChanged: aIndex => aiSettingsView.saveLanguage(aIndex, AIManager.saveMessageLanguage)
                }

                SectionHeading {
                    objectName: "endpointHeading"
                    text: "\uD83D\uDDA5\uFE0F ENDPOINT"
                }
                SettingsItemBase {
                    id: endpointCard
                    objectName: "endpointCard"
                    Layout.fillWidth: true
                    Layout.preferredHeight: endpointColumn.implicitHeight
                    Layout.bottomMargin: 20
                    mTopRadius: 12
                    mBottomRadius: 12
                    enabled: aiSettingsView.serviceActive
                    opacity: enabled ? 1 : 0.4
                    mContentItem: ColumnLayout {
                        id: endpointColumn
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        spacing: 0

                        Text {
                            objectName: "endpointPrompt"
                            Layout.fillWidth: true
                            Layout.leftMargin: 4
                            Layout.rightMargin: 4
                            Layout.topMargin: 10
                            text: "This is your model <b>endpoint</b>. Change it to use a personal or different service"
                            textFormat: Text.RichText
                            color: ThemeManager.foreground
                            font.pixelSize: 14
                            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        }
                        Item {
                            Layout.fillWidth: true
                            Layout.preferredHeight: 40
                            Layout.bottomMargin: 5

                            Rectangle {
                                id: endpointFieldBox
                                objectName: "endpointFieldBox"
                                anchors.fill: parent
                                anchors.margins: 4
                                color: ThemeManager.search
                                border.width: 1
                                border.color: ThemeManager.border
                                radius: height * 0.4

                                TextField {
                                    id: endpointField
                                    objectName: "endpointField"
                                    anchors.fill: parent
                                    anchors.topMargin: 3
                                    placeholderText: "Endpoint to the model"
                                    placeholderTextColor: "#848484"
                                    color: ThemeManager.foreground
                                    font.pixelSize: 14
                                    background: null
                                    Component.onCompleted: text = aiSettingsView.endpoint
                                    // The manager's value: the page's binding may follow it only later.
                                    onTextChanged: aiSettingsView.endpointModified = text !== AIManager.endpoint
                                }
                            }
                        }
                        TLStyle.Button {
                            objectName: "saveEndpointButton"
                            visible: aiSettingsView.endpointModified
                            Layout.preferredWidth: 100
                            Layout.preferredHeight: 30
                            Layout.alignment: Qt.AlignRight
                            Layout.rightMargin: 10
                            Layout.bottomMargin: 10
                            mText: "Save endpoint"
                            mTextColor: ThemeManager.accent
                            mColor: ThemeManager.alternateBackground
                            onClicked: aiSettingsView.saveEndpoint()
                        }
                    }
                }
            }
        }
    }

    // The field and the selectors follow the saved values, as after a reset. The selectors are
    // set here rather than bound: an entry they report is saved and announced again while a
    // binding would still be evaluating.
    Connections {
        target: AIManager
        function onEndpointChanged() {
            endpointField.text = AIManager.endpoint
        }
        function onInputLanguageChanged() {
            inputLanguageRow.mCurrentIndex = aiSettingsView.languageIndex(AIManager.inputLanguage)
        }
        function onMessageLanguageChanged() {
            messageLanguageRow.mCurrentIndex = aiSettingsView.languageIndex(AIManager.messageLanguage)
        }
    }

    TLComponents.TLConfirmDialog {
        id: resetDialog
        objectName: "resetDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        // Escape closes a pop-up only while it holds the focus.
        focus: true
        textFormat: Text.RichText
        text: "Are you sure you want to <b>reset the data</b>? This action will restore the default settings and <b>cannot be undone</b>"
        onAccepted: {
            AIManager.resetData()
            close()
        }
        onRejected: close()
    }
}
