import QtQuick
import "../TLStyle" as TLStyle

// The delivery tick of a sent message, right of its time: read or delivered, each with or without
// the attachment fetched, sent, and anything else as not sent yet. 14 by 11; its holder places it.
Image {
    property int flag: 0

    source: flag === 0 ? TLStyle.TLIcons.readDownloaded
          : flag === 1 ? TLStyle.TLIcons.read
          : flag === 2 ? TLStyle.TLIcons.downloaded
          : flag === 3 ? TLStyle.TLIcons.delivered
          : flag === 4 ? TLStyle.TLIcons.sent
          : TLStyle.TLIcons.toSend
    fillMode: Image.PreserveAspectFit
    width: 14
    height: 11
}
