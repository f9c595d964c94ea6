import QtQuick
import Qt5Compat.GraphicalEffects
import QtQuick.Layouts
import velkora.themeManager 1.0
import "../TLStyle" as TLStyle
import "../TLComponents" as TLComponents

// A navigation row: the icon tile, the title, the counter badge (hidden at 0) and a chevron. The
// page that declares it reacts to clicked().
SettingsItemBase {
    id: settingsItemCategory

    property alias mIconSource: icon.source
    property alias mTitle: title.text
    property color mIconColor: "#1B7EF8"
    property int mBadge: 0

    mContentItem: RowLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 10

        Rectangle {
            objectName: "iconTile"
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
            Layout.alignment: Qt.AlignVCenter
            radius: 5
            color: settingsItemCategory.mIconColor

            Image {
                id: icon
                objectName: "icon"
                anchors.centerIn: parent
                sourceSize.height: 13
                visible: false
            }
            // The line icon in white on the category's colour.
            ColorOverlay {
                objectName: "iconTint"
                anchors.fill: icon
                source: icon
                color: "#FFFFFF"
            }
        }
        Text {
            id: title
            objectName: "title"
            Layout.alignment: Qt.AlignVCenter
            text: "Calls"
            font.pixelSize: 14
            color: ThemeManager.foreground
            verticalAlignment: Text.AlignVCenter
        }
        TLComponents.TLCounterBadge {
            objectName: "badge"
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredWidth: implicitWidth
            Layout.preferredHeight: implicitHeight
            mCount: settingsItemCategory.mBadge
        }
        Item {
            objectName: "filler"
            Layout.fillWidth: true
        }
        TLStyle.TLIcon {
            objectName: "chevron"
            Layout.preferredWidth: 10
            Layout.preferredHeight: 10
            Layout.rightMargin: 3
            Layout.alignment: Qt.AlignVCenter
            size: 10
            source: TLStyle.TLIcons.chevronRight
            color: ThemeManager.secondaryForeground
        }
    }
}
