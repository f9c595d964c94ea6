import QtQuick
import "../support"
ViewTestCase { name: "ContactInfoGroupCall" }
