#pragma once
// The coded values of the chat database's message columns, in one place: the bits of
// t_msg.msg_flag and t_msg.msg_opt and the message kinds of t_msg.kind. They stand in statement
// texts as decimal numbers.
namespace chatdb_values {

// t_msg.msg_flag: the server's bits.
inline constexpr int kMsgFlagSent = 0x01;
inline constexpr int kMsgFlagDelivered = 0x02;
inline constexpr int kMsgFlagRead = 0x04;
// t_msg.msg_flag: the bits that only this client sets: downloaded, not to be sent again (an
// attachment message), and the mark of an attachment kept on this device. A flag word from the
// server never clears them.
inline constexpr int kMsgFlagDownloaded = 0x08;
inline constexpr int kMsgFlagNoResend = 0x20000000;
inline constexpr int kMsgFlagFileLocal = 0x40000000;
inline constexpr int kMsgFlagLocalBits = kMsgFlagDownloaded | kMsgFlagNoResend | kMsgFlagFileLocal;

// t_msg.msg_opt: hidden on this device; an option of the server's message (an own message with
// it does not touch its chat).
inline constexpr int kMsgOptHidden = 0x01;
inline constexpr int kMsgOptServerOption = 0x02;

// t_msg.kind: text, the attachment kinds 1 to 4, of which 4 is searched as text too.
inline constexpr int kKindText = 0;
inline constexpr int kFirstAttachmentKind = 1;
inline constexpr int kLastAttachmentKind = 4;
inline constexpr int kKindSearchable = 4;

} // namespace chatdb_values
