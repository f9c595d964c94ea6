import QtQuick
import QtQuick.Window
import QtTest
import velkora.aiManager 1.0
import velkora.modelManager 1.0
import velkora.themeManager 1.0
import "../support"

// The "A.I. settings" page in the signed-in main window over the real AI manager, its protected
// token store and the profile's settings file, with the recording prompt layer in the
// chat-completion client's place: opening writes nothing, the status dims and disables the cards,
// the selectors need token and status, the token saved as typed into the protected store only and
// its field emptied, the mask by length, the languages, the endpoint refused by the manager's own
// rule, and the reset.
ViewTestCase {
    id: testCase
    name: "AiSettings"

    property var win: null
    readonly property string tokenKey: "token_open_ai"

    function child(aName) {
        return findChild(win.contentItem, aName)
    }
    function frame() {
        return child("leftViewLoader").item
    }
    function page() {
        return child("rightViewLoader").item
    }
    function part(aName) {
        const found = findChild(page(), aName)
        verify(found !== null, "no " + aName)
        return found
    }
    function activate() {
        tryVerify(() => {
            if (!win.active)
                win.requestActivate()
            return win.active
        }, 10000)
    }
    function sameColor(aActual, aExpected, aMessage) {
        verify(Qt.colorEqual(aActual, aExpected), aMessage + ": " + aActual + " is not " + aExpected)
    }
    // The page made anew, through another one when it is shown already.
    function openPage() {
        if (child("leftViewLoader").file !== "SettingsView.qml")
            mouseClick(child("settingsTabButton"))
        tryVerify(() => frame() !== null && frame().categorySelected !== undefined, 10000)
        const ai = findChild(frame(), "aiCategory")
        verify(ai !== null && ai.visible)
        if (page() && page().objectName === "aiSettingsView") {
            mouseClick(findChild(frame(), "aboutCategory"))
            tryVerify(() => page().objectName === "aboutSettingsView", 10000)
        }
        mouseClick(ai)
        tryVerify(() => page() !== null && page().objectName === "aiSettingsView", 10000)
        for (const name of ["statusRow", "inputLanguageRow", "messageLanguageRow"])
            tryVerify(() => part(name).mReady, 10000, name)
        return page()
    }
    function chooseEntry(aRow, aIndex) {
        const combo = findChild(aRow, "comboBox")
        mouseClick(combo)
        tryVerify(() => combo.popup.opened, 10000)
        const list = combo.popup.contentItem
        tryVerify(() => list.itemAtIndex(aIndex) !== null, 10000)
        mouseClick(list.itemAtIndex(aIndex))
        tryVerify(() => !combo.popup.visible, 10000)
    }
    function typeText(aText) {
        for (const character of aText)
            keyClick(character)
    }
    function stored(aKey) {
        return viewBench.hasSetting(aKey) ? String(viewBench.setting(aKey)) : "(none)"
    }
    // Whether the settings file holds aText anywhere, in its bytes.
    function fileHolds(aText) {
        let hex = ""
        for (const character of aText)
            hex += character.charCodeAt(0).toString(16).padStart(2, "0")
        return settingsBench.settingsFileBytes().indexOf(hex) >= 0
    }
    function shows(aItem) {
        return aItem.visible && aItem.opacity === 1
    }

    function initTestCase() {
        viewBench.watchWarnings()
        // Before the writing aids' manager is first used.
        viewBench.installPromptLayer()
        settingsBench.setAiFunctionalities(true)
        const component = Qt.createComponent("qrc:/qt/qml/chat/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        tryVerify(() => win.visible, 10000)
        // Tall enough for the whole page: a click lands on every card.
        win.width = 1000
        win.height = 1100
        viewBench.startState()
        tryCompare(child("mainStackLayout"), "currentIndex", 3, 20000)
        tryVerify(() => win.isConnected, 60000)
        tryVerify(() => ModelManager.contactChats.rowCount() === 6, 60000)
    }
    function cleanupTestCase() {
        if (win)
            destroyWindow(win)
    }
    function init() {
        viewBench.watchWarnings()
        AIManager.resetData()
        AIManager.setStatus(true)
    }

    function test_1_openingWritesNothing() {
        AIManager.setStatus(false)
        AIManager.saveInputLanguage("Italian")
        const before = settingsBench.settingsFileBytes()
        openPage()
        compare(settingsBench.settingsFileBytes(), before)
        compare(part("title").text, "A.I. settings")
        compare(part("controlHeading").text, "\u2728 CONTROL")
        compare(part("tokenHeading").text, "\uD83D\uDD0F TOKEN")
        compare(part("languageHeading").text, "\uD83C\uDF99\uFE0F LANGUAGE")
        compare(part("endpointHeading").text, "\uD83D\uDDA5\uFE0F ENDPOINT")
        compare(findChild(part("statusRow"), "title").text, "Enable AI functionalities")
        compare(part("statusRow").mChecked, false)
        compare(part("inputLanguageRow").mCurrentIndex, 2)
        compare(findChild(part("inputLanguageRow"), "comboBox").displayText, "Italian")
        compare(part("messageLanguageRow").mCurrentIndex, 0)
        compare(part("tokenPrompt").text,
                "Please enter your personal <b>token</b> to activate and access AI features")
        compare(part("tokenField").echoMode, TextInput.Password)
        compare(part("tokenField").placeholderText, "Insert token")
        compare(part("endpointField").text, AIManager.endpoint)
        verify(!part("saveEndpointButton").visible)
        compare(part("endpointCard").mTopRadius, 12)
        compare(part("endpointCard").mBottomRadius, 12)
    }

    // The switch and the reset row work with the status off; the cards and selectors are dimmed
    // and take no input.
    function test_2_theStatusOffDimsTheCards() {
        AIManager.setStatus(false)
        openPage()
        for (const name of ["tokenCard", "inputLanguageRow", "messageLanguageRow", "endpointCard"]) {
            compare(part(name).opacity, 0.4, name)
            verify(!part(name).enabled, name)
        }
        for (const name of ["statusRow", "resetRow"]) {
            compare(part(name).opacity, 1, name)
            verify(part(name).enabled, name)
        }
        activate()
        mouseClick(part("tokenField"))
        verify(!part("tokenField").activeFocus, "a dimmed field takes no focus")
        mouseClick(findChild(part("statusRow"), "switch"))
        tryVerify(() => AIManager.status, 10000)
        compare(stored("AI/service_status_ai"), "true")
        for (const name of ["tokenCard", "endpointCard"]) {
            compare(part(name).opacity, 1, name)
            verify(part(name).enabled, name)
        }
        mouseClick(part("tokenField"))
        tryVerify(() => part("tokenField").activeFocus, 10000)
        mouseClick(findChild(part("statusRow"), "switch"))
        tryVerify(() => !AIManager.status, 10000)
        compare(part("tokenCard").opacity, 0.4)
    }

    function test_3_theSelectorsNeedTokenAndStatus_data() {
        return [
            { tag: "neither", token: "", status: false, selectors: false },
            { tag: "a token, the status off", token: "sk-0123456789abcdef", status: false, selectors: false },
            { tag: "the status on, no token", token: "", status: true, selectors: false },
            { tag: "both", token: "sk-0123456789abcdef", status: true, selectors: true },
        ]
    }
    function test_3_theSelectorsNeedTokenAndStatus(data) {
        AIManager.saveToken(data.token)
        AIManager.setStatus(data.status)
        openPage()
        for (const name of ["inputLanguageRow", "messageLanguageRow"]) {
            compare(part(name).enabled, data.selectors, name)
            compare(part(name).opacity, data.selectors ? 1 : 0.4, name)
        }
        // The endpoint card follows the status alone.
        compare(part("endpointCard").enabled, data.status)
        compare(part("tokenCard").enabled, data.status)
    }

    // Typed, saved untrimmed into the protected store, never into the settings file; the field
    // empties; the delete brings the empty field back.
    function test_4_aTokenIsSavedAsTypedAndTheFieldEmpties() {
        const typed = "  sk-views-0123456789  "
        openPage()
        activate()
        mouseClick(part("tokenField"))
        tryVerify(() => part("tokenField").activeFocus, 10000)
        typeText(typed)
        compare(part("tokenField").text, typed)
        verify(part("tokenField").displayText.indexOf("sk-views") < 0, "typed characters are hidden")
        mouseClick(part("saveTokenButton"))
        compare(AIManager.token, typed)
        verify(settingsBench.protectedSecretIs(tokenKey, typed))
        verify(!fileHolds("sk-views"), "the token stays out of the settings file")
        compare(stored("AI/token_open_ai"), "(none)")
        compare(part("tokenField").text, "")
        verify(!part("tokenEntry").visible)
        verify(!part("saveTokenButton").visible)
        verify(part("tokenRow").visible)
        compare(part("tokenPrompt").text, "This is you personal <b>token</b>")
        compare(part("maskedToken").text, "  sk-...9 ")

        mouseClick(part("deleteTokenButton"))
        compare(AIManager.token, "")
        verify(!settingsBench.hasProtectedSecret(tokenKey))
        verify(part("tokenEntry").visible)
        compare(part("tokenField").text, "", "the field shows nothing of the token saved before")

        // An empty field saves nothing; one of blanks is a token.
        mouseClick(part("saveTokenButton"))
        compare(AIManager.token, "")
        part("tokenField").text = "   "
        mouseClick(part("saveTokenButton"))
        compare(AIManager.token, "   ")
        verify(settingsBench.protectedSecretIs(tokenKey, "   "))
    }

    // Under 16 characters only the dots show; longer tokens show their first five characters and
    // the two before the last.
    function test_5_theMask_data() {
        return [
            { tag: "1", token: "a", shown: "..." },
            { tag: "5", token: "abcde", shown: "..." },
            { tag: "8", token: "abcdefgh", shown: "..." },
            { tag: "15", token: "abcdefghijklmno", shown: "..." },
            { tag: "16", token: "abcdefghijklmnop", shown: "abcde...no" },
            { tag: "40", token: "sk-proj-0123456789abcdefghijklmnopqrstuvw", shown: "sk-pr...uv" },
        ]
    }
    function test_5_theMask(data) {
        AIManager.saveToken(data.token)
        openPage()
        compare(part("maskedToken").text, data.shown)
    }

    function test_6_theLanguagesAreSaved() {
        AIManager.saveToken("sk-0123456789abcdef")
        openPage()
        chooseEntry(part("inputLanguageRow"), 3)
        compare(AIManager.inputLanguage, "French")
        compare(stored("AI/input_language_ai"), "French")
        chooseEntry(part("messageLanguageRow"), 4)
        compare(AIManager.messageLanguage, "German")
        compare(stored("AI/message_language_ai"), "German")
        openPage()
        compare(findChild(part("inputLanguageRow"), "comboBox").displayText, "French")
        compare(findChild(part("messageLanguageRow"), "comboBox").displayText, "German")
        // An index outside the list is logged and saves nothing.
        const logged = viewBench.consoleCount("Invalid index:")
        part("inputLanguageRow").currentIndexChanged(6)
        compare(viewBench.consoleCount("Invalid index:"), logged + 1)
        compare(AIManager.inputLanguage, "French")
        compare(stored("AI/input_language_ai"), "French")
    }

    // Only what the manager would send requests to is saved; a refused text keeps the error
    // border until the next save.
    function test_7_theEndpoint() {
        AIManager.saveEndpoint("https://ai.invalid/v1/chat/completions")
        openPage()
        const field = part("endpointField")
        const box = part("endpointFieldBox")
        const button = part("saveEndpointButton")
        compare(field.text, "https://ai.invalid/v1/chat/completions")
        sameColor(box.border.color, ThemeManager.border, "at first")
        activate()
        mouseClick(field)
        tryVerify(() => field.activeFocus, 10000)
        field.selectAll()
        keyClick(Qt.Key_Delete)
        compare(field.text, "")
        verify(button.visible, "an emptied field can be saved")
        for (const refused of ["", "http://ai.invalid/v1/chat/completions", "ai.invalid/v1", "https:///v1"]) {
            field.text = refused
            mouseClick(button)
            sameColor(box.border.color, ThemeManager.error, refused)
            compare(AIManager.endpoint, "https://ai.invalid/v1/chat/completions", refused)
            compare(stored("AI/endpoint_ai"), "https://ai.invalid/v1/chat/completions", refused)
            verify(button.visible, refused)
        }
        // The button took the focus with the click.
        mouseClick(field)
        tryVerify(() => field.activeFocus, 10000)
        field.text = ""
        typeText("https://127.0.0.1:8443/v1/chat/completions")
        mouseClick(button)
        compare(AIManager.endpoint, "https://127.0.0.1:8443/v1/chat/completions")
        compare(stored("AI/endpoint_ai"), "https://127.0.0.1:8443/v1/chat/completions")
        verify(!button.visible)
        sameColor(box.border.color, ThemeManager.border, "after a save")
        // Typing the saved endpoint back hides the button again.
        field.text = "https://127.0.0.1:8443/v1/chat"
        verify(button.visible)
        field.text = "https://127.0.0.1:8443/v1/chat/completions"
        verify(!button.visible)
    }

    function test_8_theResetKeepsTheStatus() {
        AIManager.saveToken("sk-0123456789abcdef")
        AIManager.saveInputLanguage("French")
        AIManager.saveMessageLanguage("Spanish")
        AIManager.saveEndpoint("https://ai.invalid/v1/chat/completions")
        openPage()
        const dialog = findChild(page(), "resetDialog")
        mouseClick(part("resetRow"))
        tryVerify(() => dialog.opened, 10000)
        compare(findChild(dialog.contentItem, "message").text,
                "Are you sure you want to <b>reset the data</b>? This action will restore the default settings and <b>cannot be undone</b>")
        mouseClick(findChild(dialog.contentItem, "cancel"))
        tryVerify(() => !dialog.visible, 10000)
        compare(AIManager.token, "sk-0123456789abcdef")
        compare(AIManager.inputLanguage, "French")

        mouseClick(part("resetRow"))
        tryVerify(() => dialog.opened, 10000)
        mouseClick(findChild(dialog.contentItem, "confirm"))
        tryVerify(() => !dialog.visible, 10000)
        compare(AIManager.token, "")
        verify(!settingsBench.hasProtectedSecret(tokenKey))
        verify(part("tokenEntry").visible)
        compare(part("inputLanguageRow").mCurrentIndex, 0)
        compare(part("messageLanguageRow").mCurrentIndex, 0)
        compare(stored("AI/input_language_ai"), "English")
        compare(stored("AI/message_language_ai"), "English")
        compare(part("endpointField").text, AIManager.endpoint)
        compare(stored("AI/endpoint_ai"), AIManager.endpoint)
        verify(!part("saveEndpointButton").visible)
        verify(!part("inputLanguageRow").enabled)
        compare(AIManager.status, true)
        compare(part("statusRow").mChecked, true)
    }

    // The build names no endpoint by default: with none saved, a typed one can still be saved.
    function test_9_anEndpointWhenNoneIsSaved() {
        AIManager.saveEndpoint("")
        openPage()
        const field = part("endpointField")
        compare(field.text, "")
        verify(!part("saveEndpointButton").visible)
        field.text = "https://ai.invalid/v1/chat/completions"
        verify(part("saveEndpointButton").visible)
        mouseClick(part("saveEndpointButton"))
        compare(AIManager.endpoint, "https://ai.invalid/v1/chat/completions")
        compare(stored("AI/endpoint_ai"), "https://ai.invalid/v1/chat/completions")
        verify(!part("saveEndpointButton").visible)
    }
}
