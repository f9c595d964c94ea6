import QtQuick

// The delivery tick of a sent message, right of its time: read or delivered, each with or without
// the attachment fetched, sent, and anything else as not sent yet. 14 by 11; its holder places it.
Image {
    property int flag: 0

    // The ticks are the same in both themes (TLIcons names them for the chats list too): written
    // out here, a read of the theme's icon set in every sent row would cost about as much as the
    // rest of the tick's binding.
    source: flag === 0 ? "qrc:/icons/flag_read_downloaded"
          : flag === 1 ? "qrc:/icons/flag_read"
          : flag === 2 ? "qrc:/icons/flag_downloaded"
          : flag === 3 ? "qrc:/icons/flag_delivered"
          : flag === 4 ? "qrc:/icons/flag_sent"
          : "qrc:/icons/flag_to_send"
    fillMode: Image.PreserveAspectFit
    width: 14
    height: 11
}
