#include "ViewProfile.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace {

void writeFile(const QString& aPath, const QByteArray& aContents)
{
    QDir().mkpath(aPath.section(QLatin1Char('/'), 0, -2));
    QFile file(aPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(aContents);
}

void setEnv(const char* aName, const QString& aValue)
{
    qputenv(aName, aValue.toUtf8());
}

} // namespace

bool ViewProfile::prepare(const QString& aHome, const QString& aName)
{
    setEnv("HOME", aHome);
    setEnv("XDG_CONFIG_HOME", aHome + QStringLiteral("/.config"));
    setEnv("XDG_DATA_HOME", aHome + QStringLiteral("/.local/share"));
    setEnv("XDG_CACHE_HOME", aHome + QStringLiteral("/.cache"));
    setEnv("XDG_RUNTIME_DIR", aHome + QStringLiteral("/runtime"));
    setEnv("TMPDIR", aHome + QStringLiteral("/tmp"));
    setEnv("TZ", QStringLiteral("UTC"));
    setEnv("LANG", QStringLiteral("C.UTF-8"));
    qunsetenv("LC_ALL");
    qunsetenv("LOCALAPPDATA");
    for (const char* folder : {"/.config", "/.local/share", "/.cache", "/tmp"})
        QDir().mkpath(aHome + QLatin1String(folder));
    QDir().mkpath(aHome + QStringLiteral("/runtime"));
    QFile::setPermissions(aHome + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString fonts = aHome + QStringLiteral("/fonts.conf");
    writeFile(
        fonts,
        QByteArrayLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                          "<fontconfig>\n"
                          "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
                          "  <dir>/usr/share/fonts/truetype/noto</dir>\n"
                          "  <cachedir>") +
            (aHome + QStringLiteral("/.cache/fontconfig")).toUtf8() +
            QByteArrayLiteral(
                "</cachedir>\n"
                "  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family>"
                "<family>Noto Color Emoji</family></prefer></alias>\n"
                "  <alias><family>Sans Serif</family><prefer><family>DejaVu Sans</family>"
                "<family>Noto Color Emoji</family></prefer></alias>\n"
                "  <alias><family>serif</family><prefer><family>DejaVu Serif</family>"
                "<family>Noto Color Emoji</family></prefer></alias>\n"
                "  <alias><family>monospace</family><prefer><family>DejaVu Sans Mono</family>"
                "<family>Noto Color Emoji</family></prefer></alias>\n"
                // A family without a generic one falls back to sans-serif.
                "  <match target=\"pattern\">\n"
                "    <test qual=\"all\" name=\"family\" "
                "compare=\"not_eq\"><string>sans-serif</string></test>\n"
                "    <test qual=\"all\" name=\"family\" compare=\"not_eq\"><string>serif</string></test>\n"
                "    <test qual=\"all\" name=\"family\" "
                "compare=\"not_eq\"><string>monospace</string></test>\n"
                "    <edit name=\"family\" mode=\"append_last\"><string>sans-serif</string></edit>\n"
                "  </match>\n"
                "</fontconfig>\n"));
    setEnv("FONTCONFIG_FILE", fonts);

    if (aName.isEmpty() || aName == QLatin1String("signed-out"))
        return true;
    if (aName == QLatin1String("previous-client")) {
        const QString local = aHome + QStringLiteral("/AppData/Local");
        setEnv("LOCALAPPDATA", local);
        writeFile(local + QStringLiteral("/Talvoro/Meetvane/user_zev.sqlite"), "previous client");
        writeFile(local + QStringLiteral("/Talvoro/Meetvane/cipher.sqlite"), "previous client");
        return true;
    }
    return false;
}
