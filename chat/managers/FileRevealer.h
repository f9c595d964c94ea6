#pragma once
// Shows a file selected in the desktop's file manager: the org.freedesktop.FileManager1 ShowItems
// call on the session bus with the file's URL, and, when no file manager answers it, the file's
// folder opened with the desktop's handler. The two launchers can be replaced (tests record them).
//
// Threading: main thread only; the launchers are set before use and read there.
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace FileRevealer {

// Answers whether a file manager took the request.
using ShowItemsLauncher = std::function<bool(const QStringList& aUris)>;
using OpenFolderLauncher = std::function<bool(const QUrl& aFolder)>;

// Empty launchers restore the desktop's.
void setLaunchers(ShowItemsLauncher aShowItems, OpenFolderLauncher aOpenFolder);

// Shows the existing file aPath in its folder; the outcome is not reported.
void reveal(const QString& aPath);

// Whether the file aPath would run when opened, judged by its content whatever its name and by
// every type its name gives it: a program or shared library, a script (a "#!" first line or a
// script type), a desktop entry, an installer or package.
bool isRunnable(const QString& aPath);

} // namespace FileRevealer
