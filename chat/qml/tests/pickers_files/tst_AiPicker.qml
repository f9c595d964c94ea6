import QtQuick
import QtTest
import velkora.aiManager 1.0
import velkora.settingsManager 1.0
import velkora.themeManager 1.0
import "../conversation_tools"

// The writing aids' menu of the conversation view with the real AI manager over the recording
// prompt layer: each entry announcing its choice once and closing with the composer's text left
// as it was, a press outside closing it without a choice, its icons following a theme switch.
ToolsCase {
    id: testCase
    name: "AiPicker"

    function initTestCase() {
        // Before the writing aids' manager is first used.
        viewBench.installPromptLayer()
        signIn()
        viewBench.storeMessages(103, [{ sn: 9821, text: "help me write" }])
        AIManager.saveEndpoint("https://ai.invalid/v1/chat/completions")
        AIManager.saveToken("sk-views")
        AIManager.setStatus(true)
    }
    function cleanupTestCase() {
        SettingsManager.theme = "dark"
        destroyWindow(win)
    }
    function cleanup() {
        if (picker() && picker().opened)
            picker().close()
        AIManager.cleanModelResponse()
        checkWarnings()
    }

    function picker() {
        return view() ? view().aiPicker : null
    }
    function entry(aName) {
        const item = findChild(picker().contentItem, aName)
        verify(item !== null, "no entry " + aName)
        return item
    }
    function openPicker(aText) {
        openInMain(103)
        textArea().text = aText
        tryVerify(() => child("aiButton").enabled, 20000, "the AI button stays disabled")
        mouseClick(child("aiButton"))
        tryVerify(() => picker().opened, 5000, "the picker does not open")
        translationSpy.target = picker()
        correctionSpy.target = picker()
    }

    function test_a_eachEntryAnnouncesOnceAndCloses_data() {
        return [
            { tag: "Translate", entry: "translateButton", label: "Translate", signalName: "translation", kind: "translation" },
            { tag: "Correct", entry: "correctButton", label: "Correct", signalName: "correction", kind: "correction" }
        ]
    }
    function test_a_eachEntryAnnouncesOnceAndCloses(data) {
        const text = "please " + data.kind + " this"
        openPicker(text)
        const spy = data.signalName === "translation" ? translationSpy : correctionSpy
        const other = data.signalName === "translation" ? correctionSpy : translationSpy
        spy.clear()
        other.clear()
        compare(findChild(entry(data.entry), "elementLabel").text, data.label)
        const requests = viewBench.promptRequests().length
        mouseClick(entry(data.entry))
        tryVerify(() => !picker().visible, 5000, "the picker stays open")
        compare(spy.count, 1)
        compare(other.count, 0)
        // The menu leaves the composer alone; the view asks the service with the whole text.
        compare(textArea().text, text)
        tryVerify(() => viewBench.promptRequests().length === requests + 1, 10000, "no request")
        const request = viewBench.promptRequests()[requests]
        compare(request.text, text)
        compare(request.kind, data.kind)
        waitForFocusIn("msgTextArea")
        tryVerify(() => AIManager.modelAIAvailable, 10000)
        textArea().text = ""
    }

    function test_b_aPressOutsideClosesWithoutAChoice() {
        openPicker("left alone")
        translationSpy.clear()
        correctionSpy.clear()
        const requests = viewBench.promptRequests().length
        // Above the menu, in the message list.
        mouseClick(win.contentItem, 20, 80)
        tryVerify(() => !picker().visible, 5000, "a press outside leaves it open")
        compare(translationSpy.count, 0)
        compare(correctionSpy.count, 0)
        compare(viewBench.promptRequests().length, requests)
        compare(textArea().text, "left alone")
        textArea().text = ""
    }

    function test_c_theIconsFollowAThemeSwitch() {
        SettingsManager.theme = "dark"
        tryCompare(ThemeManager, "isDarkTheme", true)
        openPicker("icons")
        compare(entry("translateButton").source, "qrc:/icons/translate.dark.svg")
        compare(entry("correctButton").source, "qrc:/icons/correct.dark.svg")
        SettingsManager.theme = "light"
        tryCompare(ThemeManager, "isDarkTheme", false)
        compare(entry("translateButton").source, "qrc:/icons/translate.light.svg")
        compare(entry("correctButton").source, "qrc:/icons/correct.light.svg")
        compare(findChild(entry("correctButton"), "elementIcon").source, "qrc:/icons/correct.light.svg")
        // The menu's card keeps its size inside the wider pop-up.
        compare(picker().width, 220)
        compare(findChild(picker().contentItem, "panel").width, 190)
        compare(findChild(picker().contentItem, "panel").height, 105)
        SettingsManager.theme = "dark"
        tryCompare(ThemeManager, "isDarkTheme", true)
        compare(entry("translateButton").source, "qrc:/icons/translate.dark.svg")
        textArea().text = ""
    }

    SignalSpy {
        id: translationSpy
        target: null
        signalName: "translation"
    }
    SignalSpy {
        id: correctionSpy
        target: null
        signalName: "correction"
    }
}
