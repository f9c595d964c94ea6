// The autostart entry in a private XDG configuration folder, and the title-bar colour values.
#include "desktop/AutoStart.h"
#include "desktop/TitleBar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class AutoStartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mHome.isValid());
        qputenv("XDG_CONFIG_HOME", mHome.path().toUtf8());
    }
    void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }

    QTemporaryDir mHome;
};

TEST_F(AutoStartTest, EntryIsWrittenPrivateAndRemoved)
{
    desktop::AutoStartEntry entry(QStringLiteral("/opt/app/tlhost.bin"), QStringLiteral("Sendaro"));
    EXPECT_EQ(entry.entryPath(), mHome.path() + QStringLiteral("/autostart/tlhost.desktop"));
    EXPECT_FALSE(entry.exists());

    ASSERT_TRUE(entry.write());
    EXPECT_TRUE(entry.exists());
    QFile file(entry.entryPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nName=Sendaro\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/app/tlhost.bin\"\n")));
    EXPECT_EQ(QFileInfo(entry.entryPath()).permissions() & 0x0777,
              QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_EQ(QFileInfo(mHome.path() + QStringLiteral("/autostart")).permissions() & 0x0777,
              QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);

    // Writing again replaces the entry; removing twice is fine.
    ASSERT_TRUE(entry.write());
    ASSERT_TRUE(entry.remove());
    EXPECT_FALSE(entry.exists());
    EXPECT_TRUE(entry.remove());
}

TEST_F(AutoStartTest, ExistingFolderKeepsItsModes)
{
    const QString folder = mHome.path() + QStringLiteral("/autostart");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto modes = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                       QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                       QFileDevice::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(folder, modes));
    ASSERT_TRUE(desktop::AutoStartEntry(QStringLiteral("/usr/bin/x")).write());
    EXPECT_EQ(QFileInfo(folder).permissions(),
              modes | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

TEST(AutoStartNames, BaseNameStopsAtTheFirstDot)
{
    EXPECT_EQ(desktop::AutoStartEntry::programBaseName(QStringLiteral("/a.b/tl.host.exe")),
              QStringLiteral("tl"));
    EXPECT_EQ(desktop::AutoStartEntry::programBaseName(QStringLiteral("/usr/bin/tlhost")),
              QStringLiteral("tlhost"));
}

TEST(AutoStartNames, ExecValueQuotesAndEscapes)
{
    struct Case
    {
        const char* path;
        const char* exec;
    };
    // Written by hand from the desktop-entry rules: reserved characters escaped inside the
    // quotes, '%' doubled, then every backslash doubled by the string escapes of the file.
    const Case cases[] = {
        {"/usr/bin/tlhost", "\"/usr/bin/tlhost\""},
        {"/home/a b/My Apps/tlhost", "\"/home/a b/My Apps/tlhost\""},
        {"/opt/$HOME/`x`", "\"/opt/\\\\$HOME/\\\\`x\\\\`\""},
        {"/opt/say \"hi\"", "\"/opt/say \\\\\"hi\\\\\"\""},
        {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
        {"/opt/100%/run", "\"/opt/100%%/run\""},
        {"/opt/line\nbreak", "\"/opt/line\\nbreak\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(desktop::AutoStartEntry::execValue(QString::fromUtf8(c.path)).toStdString(), c.exec)
            << c.path;
}

TEST(TitleBarColors, RedInTheLowestByte)
{
    EXPECT_EQ(desktop::colorRef(QColor(0x0A, 0x16, 0x25)), 0x0025160Au);
    EXPECT_EQ(desktop::colorRef(QColor(0xF5, 0xF5, 0xF5)), 0x00F5F5F5u);
    EXPECT_EQ(desktop::colorRef(QColor(0xED, 0xF3, 0xF8, 0x80)), 0x00F8F3EDu);
    desktop::applyTitleBarColors(0, 1, 2); // a trace line only
}

} // namespace
