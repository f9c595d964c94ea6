#pragma once
// The private home a view test runs in, made before the application object exists: its own XDG
// folders, fontconfig limited to DejaVu and Noto Color Emoji (so pictures are drawn with the same
// fonts everywhere), TZ=UTC and LANG=C.UTF-8, and the profile's files:
//   signed-out       nothing stored: the first start of the client;
//   previous-client  no chat database, the previous client's two database files in its folder.
class QString;

namespace ViewProfile {

// Sets the environment for aHome and writes the profile aName into it; false for an unknown name.
bool prepare(const QString& aHome, const QString& aName);

} // namespace ViewProfile
