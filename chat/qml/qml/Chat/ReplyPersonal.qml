import QtQuick
import velkora.themeManager 1.0

// The quote inside a sent bubble: its bar in the sent bubble's lighter colour.
ReplyBox {
    borderColor: ThemeManager.outgoingReplyBorder
}
