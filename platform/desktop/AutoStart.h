#pragma once
// The entry that starts a program with the user's session, named after the program's base name.
// On Linux an XDG autostart desktop entry; on Windows a value of the current user's Run key.
//
// Threading: plain file (or registry) access, no state; any thread.
#include <QString>

namespace desktop {

class AutoStartEntry
{
public:
    // aProgramPath: the program's absolute path; aDisplayName: the entry's visible name.
    explicit AutoStartEntry(QString aProgramPath, QString aDisplayName = QString());

    bool exists() const;
    // Writes (or replaces) the entry; false when it cannot be written.
    bool write() const;
    // Removes the entry; true when none is left.
    bool remove() const;

    // The program's file name without its folder and without everything from the first dot on.
    static QString programBaseName(const QString& aProgramPath);

#ifndef Q_OS_WIN
    // Where the desktop entry lies.
    QString entryPath() const;
    // The Exec line's value: the program path as one quoted argument, escaped by the
    // desktop-entry rules (quoting first, then the string escapes of the file).
    static QString execValue(const QString& aProgramPath);
    // The whole desktop entry.
    QString entryText() const;
#endif

private:
    QString mProgramPath;
    QString mDisplayName;
};

} // namespace desktop
