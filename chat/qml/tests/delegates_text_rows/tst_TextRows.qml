import QtQuick
import QtTest
import "../support"

ViewTestCase {
    name: "TextRows"
    function test_placeholder() { verify(true) }
}
