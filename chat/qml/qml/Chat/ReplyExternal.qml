import QtQuick
import velkora.themeManager 1.0

// The quote inside a received bubble: its bar in the received bubble's lighter colour.
ReplyBox {
    borderColor: ThemeManager.incomingReplyBorder
}
