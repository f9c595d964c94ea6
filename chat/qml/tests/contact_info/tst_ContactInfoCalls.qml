import QtQuick
import "../support"
ViewTestCase { name: "ContactInfoCalls" }
