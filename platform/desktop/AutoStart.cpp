#include "desktop/AutoStart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <QSettings>
#else
#include <QSaveFile>
#include <QStandardPaths>
#endif

namespace desktop {

AutoStartEntry::AutoStartEntry(QString aProgramPath, QString aDisplayName)
    : mProgramPath(std::move(aProgramPath)), mDisplayName(std::move(aDisplayName))
{
    if (mDisplayName.isEmpty())
        mDisplayName = programBaseName(mProgramPath);
}

QString AutoStartEntry::programBaseName(const QString& aProgramPath)
{
    return QFileInfo(aProgramPath).baseName();
}

#ifdef Q_OS_WIN

namespace {
const char* const runKey = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
}

bool AutoStartEntry::exists() const
{
    QSettings run(QString::fromLatin1(runKey), QSettings::NativeFormat);
    return run.contains(programBaseName(mProgramPath));
}

bool AutoStartEntry::write() const
{
    // Quoted: an unquoted path with blanks lets Windows try shorter prefixes of it as programs.
    QSettings run(QString::fromLatin1(runKey), QSettings::NativeFormat);
    run.setValue(programBaseName(mProgramPath),
                 QLatin1Char('"') + QDir::toNativeSeparators(mProgramPath) + QLatin1Char('"'));
    run.sync();
    return run.status() == QSettings::NoError;
}

bool AutoStartEntry::remove() const
{
    QSettings run(QString::fromLatin1(runKey), QSettings::NativeFormat);
    run.remove(programBaseName(mProgramPath));
    run.sync();
    return run.status() == QSettings::NoError;
}

#else

namespace {

// The escapes of a string value in a desktop entry file.
QString escapeStringValue(const QString& aText)
{
    QString escaped;
    escaped.reserve(aText.size());
    for (QChar c : aText) {
        switch (c.unicode()) {
        case '\\':
            escaped += QLatin1String("\\\\");
            break;
        case '\n':
            escaped += QLatin1String("\\n");
            break;
        case '\t':
            escaped += QLatin1String("\\t");
            break;
        case '\r':
            escaped += QLatin1String("\\r");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

QString AutoStartEntry::entryPath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1String("/autostart/") + programBaseName(mProgramPath) + QLatin1String(".desktop");
}

QString AutoStartEntry::execValue(const QString& aProgramPath)
{
    // Inside double quotes a backslash escapes '"', '`', '$' and '\'; '%' starts a field code,
    // so a literal one is doubled. The file's own string escapes are applied on top.
    QString quoted = QStringLiteral("\"");
    for (QChar c : aProgramPath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return escapeStringValue(quoted);
}

QString AutoStartEntry::entryText() const
{
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=") + escapeStringValue(mDisplayName) +
           QStringLiteral("\nExec=") + execValue(mProgramPath) +
           QStringLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
}

bool AutoStartEntry::exists() const
{
    const QFileInfo entry(entryPath());
    return entry.exists() || entry.isSymLink();
}

bool AutoStartEntry::write() const
{
    const QString path = entryPath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        // A folder we make is the user's alone; an existing one is left as it is.
        if (!QDir().mkpath(folder))
            return false;
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray text = entryText().toUtf8();
    if (file.write(text) != text.size())
        return false;
    return file.commit();
}

bool AutoStartEntry::remove() const
{
    const QString path = entryPath();
    if (!exists())
        return true;
    return QFile::remove(path);
}

#endif

} // namespace desktop
