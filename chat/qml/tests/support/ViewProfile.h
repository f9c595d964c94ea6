#pragma once
// The private home a view test runs in, made before the application object exists: its own XDG
// folders, fontconfig limited to DejaVu and Noto Color Emoji (so pictures are drawn with the same
// fonts everywhere), TZ=UTC and LANG=C.UTF-8, and the profile's files:
//   signed-out       nothing stored: the first start of the client;
//   previous-client  no chat database, the previous client's two database files in its folder.
// The signed-in profiles are made by a sign-in against the views' server (the ViewProfile fixture
// of qml_view_startup_tests, and the views' benchmark); addChats then makes one of them large.
class QString;

namespace ViewProfile {

// Sets the environment for aHome and writes the profile aName into it; false for an unknown name.
bool prepare(const QString& aHome, const QString& aName);

// Copies the profile that a fixture built into aHome (the folder VIEW_PROFILE_FOLDER/aName); false
// when it was not built.
bool copyBuilt(const QString& aName, const QString& aHome);

// Writes aChats more one-to-one chats (one received message each) and aLongChatMessages more
// messages into the chat with bob (102) into the signed-in user's chat database, as the database
// stores them: every hundredth of bob's quotes the one before it, some of his newest are edited or
// deleted, every tenth new chat has a draft and every twentieth is muted, and the first thirty
// have calls. Runs in the process whose settings and secrets are the profile's, while no worker
// holds the database open. False, with the reason, when the database does not open.
bool addChats(int aChats, int aLongChatMessages, QString* aError);

} // namespace ViewProfile
