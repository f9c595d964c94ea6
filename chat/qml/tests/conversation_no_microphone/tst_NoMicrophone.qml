import QtQuick
import QtTest
import velkora.stateManagerKeld 1.0
import "../conversation_tools"

// A machine without any microphone: the microphone button does nothing visible.
ToolsCase {
    id: testCase
    name: "NoMicrophone"

    function initTestCase() {
        signIn()
    }
    function cleanupTestCase() {
        win.destroy()
    }

    function test_theMicrophoneButtonDoesNothingVisible() {
        openInMain(104)
        const mic = child("sendOrMicBtn")
        const micIcon = String(mic.iconSource)
        const starts = viewBench.logCount("Start recording")
        mouseClick(mic)
        tryVerify(() => viewBench.logCount("Start recording") === starts + 1, 10000)
        verify(!view().isRecording)
        verify(!child("recordingRectangle").visible)
        verify(child("attach").visible)
        verify(child("emoji").visible)
        compare(child("audioTimer").text, "00:00")
        compare(String(mic.iconSource), micIcon)
    }
}
