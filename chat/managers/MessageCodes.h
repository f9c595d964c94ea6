#pragma once
// The message kinds, delivery flags and option bits the model manager reads and writes, in one
// table (the values are the wire's and the stored rows').
namespace MessageCodes {

// Kinds.
inline constexpr int KindText = 0;
inline constexpr int KindPicture = 1;
inline constexpr int KindVideo = 2;
inline constexpr int KindVoice = 3;
inline constexpr int KindFile = 4;
inline constexpr int KindPosition = 5;
inline constexpr int KindContactCard = 6;
inline constexpr int KindRemoteDeletion = 10;
inline constexpr int KindEdit = 11;
inline constexpr int KindMembersAdded = 20;
inline constexpr int KindMembersRemoved = 21;
inline constexpr int KindAdminsAdded = 22;
inline constexpr int KindAdminsRemoved = 23;
inline constexpr int KindGroupEnabled = 24;
inline constexpr int KindGroupRenamed = 26;

// Delivery flags.
inline constexpr int FlagSent = 1;
inline constexpr int FlagDelivered = 2;
inline constexpr int FlagRead = 4;
inline constexpr int FlagDownloaded = 8;

// Option bits of a stored row.
inline constexpr int OptControlRecord = 1;
inline constexpr int OptDeletedByAuthor = 8;

} // namespace MessageCodes
