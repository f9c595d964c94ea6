/*
 * Works in two independent parts. reveal turns a path into a URL, offers it to a file manager and
 * opens the folder if that is refused, each step going through a replaceable launcher held in this
 * file's state. isRunnable sorts a file by its first bytes and its MIME types, and uses none of
 * that state.
 */
#include "managers/FileRevealer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>

namespace {

bool desktopShowItems(const QStringList& aUris)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << aUris << QString();
    // A short wait: no file manager on the bus must not hold the view up.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool desktopOpenFolder(const QUrl& aFolder)
{
    return QDesktopServices::openUrl(aFolder);
}

// Shared by all callers and not locked; an empty one means the desktop function is used.
FileRevealer::ShowItemsLauncher showItemsLauncher;
FileRevealer::OpenFolderLauncher openFolderLauncher;

} // namespace

namespace FileRevealer {

void setLaunchers(ShowItemsLauncher aShowItems, OpenFolderLauncher aOpenFolder)
{
    // Both are replaced at each call, so passing one launcher and an empty other resets the other.
    showItemsLauncher = std::move(aShowItems);
    openFolderLauncher = std::move(aOpenFolder);
}

void reveal(const QString& aPath)
{
    const QFileInfo info(aPath);
    const QStringList uris{QUrl::fromLocalFile(info.absoluteFilePath()).toString()};
    const bool shown = showItemsLauncher ? showItemsLauncher(uris) : desktopShowItems(uris);
    if (shown)
        return;
    // The folder without the file name: /tmp/in/a.txt opens /tmp/in, with nothing selected.
    const QUrl folder = QUrl::fromLocalFile(info.absolutePath());
    if (openFolderLauncher)
        openFolderLauncher(folder);
    else
        desktopOpenFolder(folder);
}

bool isRunnable(const QString& aPath)
{
    QFile file(aPath);
    // A file that cannot be opened or is shorter than two bytes fails this test and goes on to the
    // type checks.
    if (file.open(QIODevice::ReadOnly) && file.peek(2) == QByteArrayLiteral("#!"))
        return true;
    static const char* const runnableTypes[] = {
        "application/x-executable",        "application/x-pie-executable",
        "application/x-sharedlib",         "application/x-shellscript",
        "application/x-desktop",           "application/x-ms-dos-executable",
        "application/x-msdownload",        "application/vnd.microsoft.portable-executable",
        "application/x-msi",               "application/x-ms-shortcut",
        "application/vnd.debian.binary-package", "application/x-rpm",
        "application/x-java-archive",      "application/x-executable-script",
        "text/x-python",                   "text/x-python3",
        "application/x-perl",              "application/x-ruby",
        "application/x-bat",               "application/x-appimage",
        "application/vnd.flatpak",         "application/vnd.snap",
    };
    // The desktop picks the handler by the name as much as by the content: a script or archive
    // named as one runs without a "#!" line, so every type its name may have counts too.
    const QMimeDatabase database;
    // The name alone can decide: notes.sh without a "#!" line still gets the shell script type.
    QList<QMimeType> types = database.mimeTypesForFileName(QFileInfo(aPath).fileName());
    types.append(database.mimeTypeForFile(aPath, QMimeDatabase::MatchContent));
    types.append(database.mimeTypeForFile(aPath, QMimeDatabase::MatchDefault));
    for (const QMimeType& type : types) {
        for (const char* runnable : runnableTypes) {
            // inherits also accepts types derived from a listed one, so the table needs only the
            // base types.
            if (type.inherits(QString::fromLatin1(runnable)))
                return true;
        }
    }
    return false;
}

} // namespace FileRevealer
