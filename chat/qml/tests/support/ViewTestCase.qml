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

    function init() {
        viewBench.watchWarnings()
    }

    function cleanup() {
        checkWarnings()
    }
}
