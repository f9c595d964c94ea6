import QtQuick
import QtTest
import velkora.application 1.0
import velkora.settingsManager 1.0
import velkora.themeManager 1.0

// The "Appearance" page over the profile's real settings file, the real theme and the host's
// settings object: nothing written on opening, the theme switch re-colouring every view, each
// step of the text size written and followed by the samples, a stored size out of range, and the
// scaling pop-up (Cancel writes nothing, Confirm writes and asks for the restart, also unchanged).
PagesCase {
    id: testCase
    name: "Appearance"

    readonly property int restartEvent: 1004

    SignalSpy { id: scaleSpy; target: TLApp.settings; signalName: "scaleFactorChanged" }
    SignalSpy { id: sizeSpy; target: SettingsManager; signalName: "textSizeChanged" }
    SignalSpy { id: themeSpy; target: SettingsManager; signalName: "themeChanged" }

    function part(aName) {
        const found = findChild(page(), aName)
        verify(found !== null, "no " + aName)
        return found
    }
    function body(aSample) {
        return findChild(part(aSample), "body")
    }
    function focusSlider(aSlider) {
        activate()
        aSlider.forceActiveFocus()
        tryVerify(() => aSlider.activeFocus, 10000)
    }

    function cleanup() {
        SettingsManager.theme = "dark"
        checkWarnings()
    }

    function test_1_nothingWrittenOnOpening() {
        openSettings()
        verify(!viewBench.hasSetting("Preferences/theme"))
        verify(!viewBench.hasSetting("Preferences/textSize"))
        const settings = settingsBench.settingsFileBytes()
        scaleSpy.clear()
        sizeSpy.clear()
        themeSpy.clear()
        openPage("appearance")
        compare(part("title").text, "Appearance")
        compare(part("darkModeRow").mChecked, true)
        compare(part("darkModeRow").mTopRadius, 10)
        compare(part("scalingRow").mBottomRadius, 10)
        compare(findChild(part("scalingRow"), "title").text, "Scaling")
        compare(findChild(part("scalingRow"), "value").text, "100%")
        compare(part("textSizeSlider").value, 14)
        verify(part("textSizeSlider").valueLoaded)
        compare(part("textSizeRow").mHandleMouse, false)
        compare(body("sentSample").font.pixelSize, 14)
        compare(part("receivedSample").text, "Do you know what time it is?")
        compare(part("receivedSample").reply_text, "Good morning! 👋")
        compare(part("sentSample").text, "Good morning! 👋")
        compare(part("previewCard").height, part("sentSample").height + part("receivedSample").height + 30)
        verify(!part("scalingPopup").visible)
        compare(settingsBench.settingsFileBytes(), settings)
        compare(scaleSpy.count + sizeSpy.count + themeSpy.count, 0)
    }

    function test_2_theSwitchWritesTheThemeAndEveryViewRecolours() {
        openPage("appearance")
        const darkForeground = String(ThemeManager.foreground)
        const frameName = findChild(frame(), "displayName")
        verify(frameName !== null)
        verify(ThemeManager.isDarkTheme)
        mouseClick(findChild(part("darkModeRow"), "switch"))
        compare(SettingsManager.theme, "light")
        compare(String(viewBench.setting("Preferences/theme")), "light")
        verify(!ThemeManager.isDarkTheme)
        verify(String(ThemeManager.foreground) !== darkForeground)
        compare(part("title").color, ThemeManager.foreground)
        compare(findChild(part("sentSample"), "messageBubble").color, ThemeManager.outgoingBubble)
        compare(findChild(part("receivedSample"), "messageBubble").color, ThemeManager.incomingBubble)
        // The other views follow too: the frame in the left pane.
        compare(frameName.color, ThemeManager.foreground)
        mouseClick(findChild(part("darkModeRow"), "switch"))
        compare(SettingsManager.theme, "dark")
        compare(String(viewBench.setting("Preferences/theme")), "dark")
        compare(String(part("title").color), darkForeground)
        compare(String(frameName.color), darkForeground)
        // A stored theme other than "dark" shows the switch off.
        SettingsManager.theme = "Dark"
        openPage("appearance")
        compare(part("darkModeRow").mChecked, false)
        verify(!ThemeManager.isDarkTheme)
    }

    function test_3_eachTextSizeStepIsWritten() {
        openPage("appearance")
        const slider = part("textSizeSlider")
        const sizes = []
        const record = () => sizes.push(SettingsManager.textSize)
        SettingsManager.textSizeChanged.connect(record)
        focusSlider(slider)
        keyClick(Qt.Key_Right)
        keyClick(Qt.Key_Right)
        SettingsManager.textSizeChanged.disconnect(record)
        compare(sizes, [15, 16])
        compare(String(viewBench.setting("Preferences/textSize")), "16")
        compare(body("sentSample").font.pixelSize, 16)
        compare(body("receivedSample").font.pixelSize, 16)
        keyClick(Qt.Key_Left)
        compare(SettingsManager.textSize, 15)
        compare(body("sentSample").font.pixelSize, 15)
        SettingsManager.textSize = 14
    }

    function test_4_aStoredSizeOutOfRange() {
        SettingsManager.textSize = 25
        const settings = settingsBench.settingsFileBytes()
        openPage("appearance")
        compare(part("textSizeSlider").value, 18)
        compare(SettingsManager.textSize, 25)
        compare(settingsBench.settingsFileBytes(), settings)
        focusSlider(part("textSizeSlider"))
        keyClick(Qt.Key_Left)
        compare(SettingsManager.textSize, 17)
        SettingsManager.textSize = 9
        openPage("appearance")
        compare(part("textSizeSlider").value, 10)
        compare(SettingsManager.textSize, 9)
        SettingsManager.textSize = 14
    }

    function test_5_theScalingPopup() {
        openPage("appearance")
        viewBench.clearHostEvents()
        scaleSpy.clear()
        const popup = part("scalingPopup")
        const slider = part("scalingSlider")
        mouseClick(part("scalingRow"))
        tryVerify(() => popup.opened, 10000)
        compare(slider.value, 100)
        compare(findChild(popup.contentItem, "scalingValue").text, "100%")
        compare(findChild(popup.contentItem, "scalingTitle").text, "UI Scaling Factor")
        focusSlider(slider)
        keyClick(Qt.Key_Right)
        compare(slider.value, 125)
        compare(findChild(popup.contentItem, "scalingValue").text, "125%")
        mouseClick(findChild(popup.contentItem, "scalingCancel"))
        tryVerify(() => !popup.visible, 10000)
        compare(TLApp.settings.scaleFactor, 100)
        compare(scaleSpy.count, 0)
        compare(viewBench.hostEventCount(restartEvent), 0)
        // Opening again starts from the stored factor, not the abandoned one.
        mouseClick(part("scalingRow"))
        tryVerify(() => popup.opened, 10000)
        compare(slider.value, 100)
        focusSlider(slider)
        keyClick(Qt.Key_Right)
        keyClick(Qt.Key_Right)
        compare(slider.value, 150)
        mouseClick(findChild(popup.contentItem, "scalingConfirm"))
        compare(TLApp.settings.scaleFactor, 150)
        compare(scaleSpy.count, 1)
        tryVerify(() => viewBench.hostEventCount(restartEvent) === 1, 10000)
        verify(popup.visible, "Confirm leaves the pop-up open while the application restarts")
        compare(findChild(part("scalingRow"), "value").text, "150%")
        // Confirm with the factor unchanged stores nothing new and still restarts.
        mouseClick(findChild(popup.contentItem, "scalingConfirm"))
        tryVerify(() => viewBench.hostEventCount(restartEvent) === 2, 10000)
        compare(scaleSpy.count, 1)
        popup.close()
        tryVerify(() => !popup.visible, 10000)
        // Escape closes it without writing.
        mouseClick(part("scalingRow"))
        tryVerify(() => popup.opened, 10000)
        compare(slider.value, 150)
        focusSlider(slider)
        keyClick(Qt.Key_Left)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !popup.visible, 10000)
        compare(TLApp.settings.scaleFactor, 150)
        TLApp.settings.scaleFactor = 100
        compare(findChild(part("scalingRow"), "value").text, "100%")
    }

    function test_6_theTabChain() {
        openPage("appearance")
        activate()
        const toggle = findChild(part("darkModeRow"), "switch")
        toggle.forceActiveFocus()
        tryVerify(() => win.activeFocusItem === toggle, 10000)
        compare(viewBench.tabWalk(win, 1), ["textSizeSlider"])
    }
}
