#include "plugin/ClipboardHelper.h"

#include "managers/ModelManager.h"

#include <QClipboard>
#include <QColorSpace>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString pdfFormat = QStringLiteral("application/pdf");
// Some applications offer PDF data only under this type identifier.
const QString vendorPdfFormat = QStringLiteral("com.adobe.pdf");

// The application's clipboard; none without a GUI application object.
QClipboard* systemClipboard()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    return QGuiApplication::clipboard();
}

const QMimeData* clipboardData()
{
    QClipboard* clipboard = systemClipboard();
    return clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
}

// Opens a new file "<folder>/<prefix><stamp><suffix>" that did not exist before. A name that is
// taken (made by someone else, or a paste within the same millisecond) is left alone and the next
// stamp is tried.
bool openNewFile(QFile& aFile, const QString& aPrefix, const QString& aSuffix)
{
    const QString folder = ClipboardHelper::pastedFilesFolder();
    if (folder.isEmpty())
        return false;
    qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    for (int attempt = 0; attempt < 100; ++attempt, ++stamp) {
        aFile.setFileName(folder + QLatin1Char('/') + aPrefix + QString::number(stamp) + aSuffix);
        if (aFile.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        if (!aFile.exists())
            break; // not a name clash: the folder cannot be written
    }
    spdlog::warn("ClipboardHelper - cannot create a file for the pasted data in {}", folder.toStdString());
    return false;
}

} // namespace

ClipboardHelper::ClipboardHelper(QObject* parent) : QObject(parent) {}

QString ClipboardHelper::pastedFilesFolder()
{
    // The shared temporary folder lets anyone create names in it; ours is a folder only this user
    // can enter, so no one can place a link where a pasted file is about to be written.
    const QString path = QDir::tempPath() + QStringLiteral("/talvoro-pasted-") + QString::number(::geteuid());
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        spdlog::warn("ClipboardHelper - cannot create {}: {}", path.toStdString(), std::strerror(errno));
        return QString();
    }
    struct stat info
    {
    };
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        spdlog::warn("ClipboardHelper - {} is not a folder of this user's own; nothing is pasted there",
                     path.toStdString());
        return QString();
    }
    if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return QString();
    return path;
}

bool ClipboardHelper::hasFileUrl()
{
    const QMimeData* data = clipboardData();
    return data && data->hasUrls() && data->hasText();
}

bool ClipboardHelper::hasClipboardFile()
{
    const QMimeData* data = clipboardData();
    if (!data || data->hasUrls())
        return false;
    return data->hasImage() || data->hasFormat(pdfFormat) || data->hasFormat(vendorPdfFormat);
}

QString ClipboardHelper::saveClipboardFileToTemp()
{
    const QMimeData* data = clipboardData();
    if (!data)
        return QString();

    if (data->hasImage()) {
        QImage image = systemClipboard()->image(QClipboard::Clipboard);
        if (image.isNull())
            return QString();
        // A colour profile of the source would be written into the PNG; the views show plain sRGB.
        image.setColorSpace(QColorSpace());
        QFile file;
        if (!openNewFile(file, QStringLiteral("pasted_image_"), QStringLiteral(".png")))
            return QString();
        if (!image.save(&file, "PNG") || !file.flush()) {
            file.remove();
            return QString();
        }
        file.close();
        return file.fileName();
    }

    QString format;
    if (data->hasFormat(pdfFormat))
        format = pdfFormat;
    else if (data->hasFormat(vendorPdfFormat))
        format = vendorPdfFormat;
    else
        return QString();
    const QByteArray bytes = data->data(format);
    if (bytes.isEmpty())
        return QString();
    QFile file;
    if (!openNewFile(file, QStringLiteral("pasted_document_"), QStringLiteral(".pdf")))
        return QString();
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.remove();
        return QString();
    }
    file.close();
    return file.fileName();
}

QString ClipboardHelper::getText()
{
    QClipboard* clipboard = systemClipboard();
    return clipboard ? clipboard->text(QClipboard::Clipboard) : QString();
}

void ClipboardHelper::copyMessagesInsideTheClipboard(QStringList listTag, int chatDBID)
{
    ModelManager* manager = ModelManager::getInstance();
    const QString text = manager ? manager->getMessagesClipped(listTag, chatDBID) : QString();
    copyText(text);
}

bool ClipboardHelper::copyText(QString aText)
{
    QClipboard* clipboard = systemClipboard();
    if (!clipboard)
        return false;
    clipboard->setText(aText, QClipboard::Clipboard);
    return true;
}
