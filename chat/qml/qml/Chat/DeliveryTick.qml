import QtQuick
import QtQuick.Layouts
import "../TLStyle" as TLStyle

// The delivery tick of a sent message, right of its time: read or delivered, each with or without
// the attachment fetched, sent, and anything else as not sent yet.
Image {
    property int flag: 0

    function iconForFlag(aFlag) {
        switch (aFlag) {
        case 0: return TLStyle.TLIcons.readDownloaded
        case 1: return TLStyle.TLIcons.read
        case 2: return TLStyle.TLIcons.downloaded
        case 3: return TLStyle.TLIcons.delivered
        case 4: return TLStyle.TLIcons.sent
        default: return TLStyle.TLIcons.toSend
        }
    }

    source: iconForFlag(flag)
    fillMode: Image.PreserveAspectFit
    Layout.preferredWidth: 14
    Layout.preferredHeight: 11
    Layout.alignment: Qt.AlignBottom | Qt.AlignLeft
    Layout.bottomMargin: 1
}
