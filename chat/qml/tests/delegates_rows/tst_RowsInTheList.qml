import QtQuick
import QtTest
import "../support"

ViewTestCase {
    name: "RowsInTheList"
}
