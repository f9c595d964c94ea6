import QtQuick
import QtQuick.Window

// A property the manager does not set: creation fails.
Window {
    required property QtObject contact
    required property int somethingElse
}
