/*
 * Makes the media files the tests need and inspects files that already exist. The makers place a
 * file in the bench's folder through pathOf and return its path, or an empty string when it could
 * not be made. Formats that need exact control of their bytes, such as the PNG headers, the Exif
 * segment and the WAV, are put together by hand, while Qt encodes the ordinary pictures. Video
 * work runs ffmpeg and ffprobe as child processes, which must be installed, and blocks the caller
 * until they end.
 */
#include "MediaBench.h"

#include "models/ZevUtility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QUrl>

#include <zlib.h>

#include <array>
#include <vector>

namespace {

// Most significant byte first, as PNG and the "MM" form of TIFF need it: 300 becomes 00 00 01 2c.
void putBigEndian32(QByteArray& aOut, quint32 aValue)
{
    aOut.append(char((aValue >> 24) & 0xff));
    aOut.append(char((aValue >> 16) & 0xff));
    aOut.append(char((aValue >> 8) & 0xff));
    aOut.append(char(aValue & 0xff));
}

// One chunk: length, type, data, and the CRC of type and data.
QByteArray pngChunk(const char* aType, const QByteArray& aData)
{
    QByteArray chunk;
    // The length counts the data alone, without type or CRC: the 13 bytes of an IHDR make a chunk
    // of 25 bytes.
    putBigEndian32(chunk, quint32(aData.size()));
    QByteArray typed(aType, 4);
    typed.append(aData);
    chunk.append(typed);
    putBigEndian32(chunk, quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
    return chunk;
}

// RGBA at 8 bits a channel fixes a pixel at 4 bytes, and the rows written by blankPng rely on
// that. Changing the depth or the colour type here means changing the row size there.
QByteArray pngSignatureAndHeader(int aWidth, int aHeight)
{
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    putBigEndian32(header, quint32(aWidth));
    putBigEndian32(header, quint32(aHeight));
    header.append(char(8)); // bit depth
    header.append(char(6)); // RGBA
    header.append(char(0)); // deflate
    header.append(char(0)); // adaptive filtering
    header.append(char(0)); // no interlace
    out.append(pngChunk("IHDR", header));
    return out;
}

} // namespace

MediaBench::MediaBench(QObject* aParent) : QObject(aParent) {}

QString MediaBench::pathOf(const QString& aName) const
{
    // fileName() drops any folders in the name, so "a/b.png" lands as b.png directly in the
    // bench's folder. Two files made under the same name overwrite each other.
    return mFolder.filePath(QFileInfo(aName).fileName());
}

QString MediaBench::urlOf(const QString& aPath) const
{
    return QUrl::fromLocalFile(aPath).toString();
}

// Paints four quadrants of different colours inside a white frame, so a turned, mirrored or
// cropped picture can be told from the whole one.
QString MediaBench::picture(const QString& aName, int aWidth, int aHeight)
{
    QImage image(aWidth, aHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The block ends the painter before the image is saved.
        QPainter painter(&image);
        const int halfWidth = aWidth / 2;
        const int halfHeight = aHeight / 2;
        // A twentieth of the shorter side, but at least one pixel: 400 x 200 gives 10, and 10 x 10
        // would give 0 and is raised to 1. In the first case the red field starts at 10,10 and
        // measures 190 x 90.
        const int frame = qMax(1, qMin(aWidth, aHeight) / 20);
        painter.fillRect(frame, frame, halfWidth - frame, halfHeight - frame, QColor(0xd0, 0x40, 0x40));
        painter.fillRect(halfWidth, frame, aWidth - halfWidth - frame, halfHeight - frame, QColor(0x40, 0xa0, 0x50));
        painter.fillRect(frame, halfHeight, halfWidth - frame, aHeight - halfHeight - frame, QColor(0x40, 0x60, 0xd0));
        painter.fillRect(halfWidth, halfHeight, aWidth - halfWidth - frame, aHeight - halfHeight - frame,
                         QColor(0xe0, 0xc0, 0x30));
    }
    const QString path = pathOf(aName);
    const QString suffix = QFileInfo(aName).suffix().toLower();
    // The format is named explicitly, so a name with any other suffix, or none, still gets PNG
    // data.
    const char* format = suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg") ? "JPEG" : "PNG";
    return image.save(path, format) ? path : QString();
}

// Stores a picture with a red left and a blue right half and adds the orientation as a tag only;
// the pixels are not turned. With orientation 6, a reader that honours the tag shows red at the
// top and swaps width and height, while one that ignores it shows red on the left.
QString MediaBench::orientedJpeg(const QString& aName, int aWidth, int aHeight, int aOrientation)
{
    QImage image(aWidth, aHeight, QImage::Format_RGB32);
    image.fill(QColor(0x20, 0x40, 0xe0));
    {
        QPainter painter(&image);
        painter.fillRect(0, 0, aWidth / 2, aHeight, QColor(0xe0, 0x20, 0x20));
    }
    QByteArray plain;
    {
        // Qt's JPEG goes to a side file first, which is read back and removed, because the Exif
        // segment has to be inserted into the finished bytes.
        const QString plainPath = pathOf(aName + QStringLiteral(".plain.jpg"));
        if (!image.save(plainPath, "JPEG", 95))
            return {};
        QFile file(plainPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        plain = file.readAll();
        file.close();
        QFile::remove(plainPath);
    }
    // The insertion below cuts after the first two bytes, so they must be the start-of-image
    // marker ff d8.
    if (plain.size() < 4 || quint8(plain[0]) != 0xff || quint8(plain[1]) != 0xd8)
        return {};
    // APP1: "Exif\0\0", then a big-endian TIFF header and one directory of one entry: the
    // orientation (tag 0x0112, SHORT, count 1) and no next directory.
    QByteArray exif("Exif\0\0", 6);
    exif.append("MM\0\x2a", 4);
    // The offset of the directory, counted from "MM": it follows directly after the 8-byte TIFF
    // header.
    putBigEndian32(exif, 8);
    exif.append("\0\x01", 2);
    exif.append("\x01\x12\0\x03", 4);
    putBigEndian32(exif, 1);
    // A SHORT sits at the front of the four-byte value field and the rest is padding: orientation
    // 6 becomes 00 06 00 00.
    exif.append(char(0));
    exif.append(char(aOrientation));
    exif.append("\0\0", 2);
    putBigEndian32(exif, 0);
    QByteArray segment("\xff\xe1", 2);
    // The segment length includes its own two bytes but not the marker: 32 bytes of Exif data give
    // 34, written as 00 22.
    const int length = int(exif.size()) + 2;
    segment.append(char((length >> 8) & 0xff));
    segment.append(char(length & 0xff));
    segment.append(exif);
    // Right after the start-of-image marker, before any segment Qt's writer put there.
    QByteArray out = plain.left(2);
    out.append(segment);
    out.append(plain.mid(2));
    const QString path = pathOf(aName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(out) != out.size())
        return {};
    return path;
}

// Compresses the picture through a single reused row, so its full pixel data is never in memory:
// 10000 x 10000 would take about 400 MB. The zero pixels are transparent black and shrink to a
// small file.
QString MediaBench::blankPng(const QString& aName, int aWidth, int aHeight)
{
    const QString path = pathOf(aName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(pngSignatureAndHeader(aWidth, aHeight));
    // Each row is its filter byte (none) and its pixels; all zero.
    std::vector<unsigned char> row(size_t(aWidth) * 4 + 1, 0);
    std::array<unsigned char, 65536> buffer{};
    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_SPEED) != Z_OK)
        return {};
    QByteArray compressed;
    // One pass more than there are rows: the extra one brings no input and finishes the stream.
    for (int y = 0; y <= aHeight; ++y) {
        const bool last = y == aHeight;
        stream.next_in = last ? nullptr : row.data();
        stream.avail_in = last ? 0 : uInt(row.size());
        int result = Z_OK;
        // A completely filled buffer may mean that more output is waiting, so deflate is called
        // again. The last pass also repeats until the end of the stream is reported; stopping
        // earlier would cut off the data.
        do {
            stream.next_out = buffer.data();
            stream.avail_out = uInt(buffer.size());
            result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(reinterpret_cast<const char*>(buffer.data()), qsizetype(buffer.size() - stream.avail_out));
        } while (stream.avail_out == 0 || (last && result != Z_STREAM_END));
        // The IDAT chunks of a PNG form one continuous stream, so it may be split at any byte.
        // Writing it out beyond 1 MiB keeps the collected output small.
        if (compressed.size() > (1 << 20)) {
            file.write(pngChunk("IDAT", compressed));
            compressed.clear();
        }
    }
    deflateEnd(&stream);
    if (!compressed.isEmpty())
        file.write(pngChunk("IDAT", compressed));
    file.write(pngChunk("IEND", {}));
    return file.error() == QFile::NoError ? path : QString();
}

// Writes the signature, the size header and the end chunk without pixel data: 45 bytes whatever
// size is claimed. A reader can learn the dimensions, but there is nothing to decode.
QString MediaBench::pngHeader(const QString& aName, int aWidth, int aHeight)
{
    const QString path = pathOf(aName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    QByteArray out = pngSignatureAndHeader(aWidth, aHeight);
    out.append(pngChunk("IEND", {}));
    return file.write(out) == out.size() ? path : QString();
}

QString MediaBench::truncated(const QString& aName, const QString& aSource, int aBytes)
{
    QFile source(aSource);
    if (!source.open(QIODevice::ReadOnly))
        return {};
    // Fewer bytes come back when the source is shorter than aBytes, and the result is then a full
    // copy. They are in memory before the target is opened and emptied.
    const QByteArray kept = source.read(aBytes);
    const QString path = pathOf(aName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(kept) != kept.size())
        return {};
    return path;
}

QString MediaBench::svg(const QString& aName, int aWidth, int aHeight)
{
    // A marker is replaced wherever it occurs, so %3 and %4 serve as both centre and radius and
    // the ellipse touches all four sides. The halves are doubles to stay exact for odd sizes: a
    // width of 5 gives 2.5.
    const QString text = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
                                        "viewBox=\"0 0 %1 %2\"><rect width=\"%1\" height=\"%2\" fill=\"#ffffff\"/>"
                                        "<ellipse cx=\"%3\" cy=\"%4\" rx=\"%3\" ry=\"%4\" fill=\"#3080d0\"/></svg>\n")
                             .arg(aWidth)
                             .arg(aHeight)
                             .arg(aWidth / 2.0)
                             .arg(aHeight / 2.0);
    const QString path = pathOf(aName);
    QFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

QString MediaBench::wav(const QString& aName, int aMilliseconds)
{
    constexpr quint32 rate = 16000;
    // 16 samples a millisecond, 2 bytes each: 250 ms give 4000 samples and 8000 bytes. A negative
    // length counts as 0 and leaves a file of just the 44 header bytes.
    const quint32 samples = rate / 1000 * quint32(qMax(0, aMilliseconds));
    const quint32 dataBytes = samples * 2;
    QByteArray bytes;
    // WAV numbers are little-endian, unlike those of PNG: the rate 16000 is written as 80 3e 00
    // 00.
    const auto put32 = [&bytes](quint32 aValue) {
        for (int i = 0; i < 4; ++i)
            bytes.append(char((aValue >> (8 * i)) & 0xff));
    };
    const auto put16 = [&bytes](quint16 aValue) {
        bytes.append(char(aValue & 0xff));
        bytes.append(char(aValue >> 8));
    };
    bytes.append("RIFF");
    // The RIFF size leaves out the first 8 bytes of the file, so 36 of the 44 header bytes count.
    put32(36 + dataBytes);
    bytes.append("WAVEfmt ");
    // The 16 bytes of the format block: PCM, one channel, sample rate, bytes a second, bytes a
    // sample frame, bits a sample. A change to 16-bit mono has to be made in the rate and frame
    // fields as well.
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    bytes.append("data");
    put32(dataBytes);
    for (quint32 i = 0; i < samples; ++i) {
        // 40 samples a period at 16 kHz: a square-ish 400 Hz wave at a low level.
        put16(quint16(qint16((i / 20) % 2 == 0 ? 2000 : -2000)));
    }
    const QString path = pathOf(aName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

bool MediaBench::removeFile(const QString& aPath)
{
    return QFile::remove(aPath);
}

bool MediaBench::copyOver(const QString& aSource, const QString& aTarget)
{
    QFile source(aSource);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    // The source is read completely before the target is emptied. The target is rewritten under
    // its own path, which QFile::copy would refuse for an existing file.
    const QByteArray bytes = source.readAll();
    QFile target(aTarget);
    return target.open(QIODevice::WriteOnly | QIODevice::Truncate) && target.write(bytes) == bytes.size();
}

QStringList MediaBench::recordings(int aOwner, const QString& aLogin, int aChat) const
{
    const QString folder = ZevUtility::getChatFolderPath(aOwner, aChat, aLogin, false);
    QStringList paths;
    // entryList gives bare names in name order, so the folder is put in front below. A folder that
    // does not exist gives an empty list.
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("Audio_*.wav")}, QDir::Files, QDir::Name);
    for (const QString& name : names)
        paths.append(folder + QLatin1Char('/') + name);
    return paths;
}

QString MediaBench::video(const QString& aName, int aWidth, int aHeight, double aSeconds)
{
    const QString path = pathOf(aName);
    QProcess ffmpeg;
    // Encodes ffmpeg's generated test picture at 10 frames a second, so 2.5 seconds make 25
    // frames. The yuv420p format with libx264 needs an even width and height. -y replaces an
    // existing file without asking, and the container is MP4 whatever the suffix.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc=size=%1x%2:rate=10:duration=%3").arg(aWidth).arg(aHeight).arg(aSeconds),
                  QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:v"),
                  QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                  QStringLiteral("-f"), QStringLiteral("mp4"), path});
    // The wait also fails when ffmpeg could not be started or runs for more than 60 seconds.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0 ||
        !QFileInfo(path).isFile())
        return QString();
    return path;
}

qint64 MediaBench::sizeOf(const QString& aPath) const
{
    const QFileInfo info(aPath);
    // -1 stands for a missing file or a folder, which keeps them apart from an empty file with
    // size 0.
    return info.isFile() ? info.size() : -1;
}

QVariantMap MediaBench::probe(const QString& aPath) const
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                   QStringLiteral("format=format_name,duration"), QStringLiteral("-of"),
                   QStringLiteral("default=noprint_wrappers=1"), aPath});
    if (!ffprobe.waitForFinished(30000) || ffprobe.exitStatus() != QProcess::NormalExit ||
        ffprobe.exitCode() != 0)
        return {};
    QVariantMap result;
    const QStringList lines = QString::fromUtf8(ffprobe.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // The offsets 12 and 9 are the lengths of the two prefixes. ffprobe may name several
        // formats separated by commas, and they are kept as one string. A duration that is not a
        // number becomes 0, while an absent line leaves its key out of the map.
        if (line.startsWith(QLatin1String("format_name=")))
            result.insert(QStringLiteral("format"), line.mid(12).trimmed());
        else if (line.startsWith(QLatin1String("duration=")))
            result.insert(QStringLiteral("duration"), line.mid(9).trimmed().toDouble());
    }
    return result;
}
