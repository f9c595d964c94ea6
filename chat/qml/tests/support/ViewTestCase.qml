import QtQuick
import QtTest

// The test case of the views: a warning that names a document of the module fails the case.
TestCase {
    id: viewTestCase

    when: windowShown

    // A case that needs a cleanup of its own calls this in it.
    function checkWarnings() {
        const warnings = viewBench.takeWarnings()
        compare(warnings.length, 0, "QML warnings of the module: " + warnings.join("\n"))
    }

    // A window the case made goes through here: destroyed, then waited for while this call still
    // holds its script value. Qt 6.4's collector, when a destruction handler of the window's own
    // objects allocates, sweeps the value of a window that no script holds any more and, finding
    // it owned by scripts and without a parent, deletes it a second time from inside its first
    // deletion; that first one then reads the context the second has just taken and crashes.
    function destroyWindow(aWindow) {
        if (!aWindow)
            return
        windowGuard.window = aWindow
        aWindow.destroy()
        tryVerify(() => windowGuard.window === null, 10000, "the window is deleted")
    }

    QtObject {
        id: windowGuard
        // Emptied by the engine once the window is deleted.
        property QtObject window: null
    }

    function init() {
        viewBench.watchWarnings()
    }

    function cleanup() {
        checkWarnings()
    }
}
