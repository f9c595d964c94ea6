#include "managers/FileRevealer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>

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

FileRevealer::ShowItemsLauncher showItemsLauncher;
FileRevealer::OpenFolderLauncher openFolderLauncher;

} // namespace

namespace FileRevealer {

void setLaunchers(ShowItemsLauncher aShowItems, OpenFolderLauncher aOpenFolder)
{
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
    const QUrl folder = QUrl::fromLocalFile(info.absolutePath());
    if (openFolderLauncher)
        openFolderLauncher(folder);
    else
        desktopOpenFolder(folder);
}

} // namespace FileRevealer
