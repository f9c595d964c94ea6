import QtQuick
import "../support"
ViewTestCase { name: "ContactInfoMainView" }
