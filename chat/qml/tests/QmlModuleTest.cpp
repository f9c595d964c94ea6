// The QML module as the library carries it: the compiled units reached through the engine's
// lookup of cached units, the root directory file that the build writes and the sub-folder
// directory files written by hand.
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QUrl>
#include <private/qqmlmetatype_p.h>

#include <gtest/gtest.h>

namespace {

// Checks a QML module from two sides: what Qt's registry of compiled documents answers for a URL,
// and what the module's resource folder holds under ":/qt/qml/chat". The registry tests go through
// one helper that drops the lookup's error code, so a null unit is the only sign of a miss. The
// directory file tests read through a second helper, which turns a file that cannot be opened into
// an empty string. The tests share no state and can run in any order.
const QQmlPrivate::CachedQmlUnit* lookup(const QString& aUrl)
{
    QQmlMetaType::CachedUnitLookupError error = QQmlMetaType::CachedUnitLookupError::NoError;
    return QQmlMetaType::findCachedCompilationUnit(QUrl(aUrl), &error);
}

// A missing file and an empty one give the same result here, so a caller that makes only loose or
// negative checks has to rule out empty text first. The file is opened without text mode, so line
// endings reach the caller as they are stored.
QString resourceText(const QString& aPath)
{
    QFile file(aPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(QmlModuleRegistry, LookupByUrlForm)
{
    const QQmlPrivate::CachedQmlUnit* main = lookup(QStringLiteral("qrc:/qt/qml/chat/Main.qml"));
    // Stops the test here because the accepted forms are compared with this pointer: with a null
    // one, a lookup that finds nothing would count as a match.
    ASSERT_NE(main, nullptr);
    struct Case
    {
        const char* url;
        bool found;
    };
    // An accepted form has to come down to the path /qt/qml/chat/Main.qml under the qrc scheme. In
    // "qrc:/qt/qml/chat/qml/../Main.qml", for example, "qml/.." cancels out and leaves that path.
    // Letter case is never folded, neither in the file name nor in a folder.
    const Case cases[] = {
        {"qrc:///qt/qml/chat/Main.qml", true},      // empty authority
        {"qrc:/qt/qml/chat/./Main.qml", true},      // a "." segment
        {"qrc:/qt/qml/chat/qml/../Main.qml", true}, // a ".." segment
        {"qrc:/qt/qml//chat/Main.qml", true},       // a doubled separator
        {"qrc:qt/qml/chat/Main.qml", true},         // relative: "/" is put in front
        {"qrc:/qt/qml/chat/M%61in.qml", true},      // percent-encoded
        {"qrc:/qt/qml/chat/main.qml", false},       // another letter case
        {"qrc:/QT/qml/chat/Main.qml", false},
        {"file:/qt/qml/chat/Main.qml", false}, // another scheme
        {"file:///qt/qml/chat/Main.qml", false},
        {"qrc:", false}, // empty path
        {"qrc:/", false},
        {"qrc:/pavokit/qml/im/pavo/EmojiPicker/EmojiPicker.qml", false},
        {"qrc:/qt/qml/chat/Nothing.qml", false},
    };
    // Accepted forms must give the very same unit as the plain URL, not just some unit, so the
    // comparison is by address.
    for (const Case& c : cases) {
        const QQmlPrivate::CachedQmlUnit* unit = lookup(QString::fromLatin1(c.url));
        if (c.found)
            EXPECT_EQ(unit, main) << c.url;
        else
            EXPECT_EQ(unit, nullptr) << c.url;
    }
}

// The documents are found by walking the resources at run time, so a QML file added under the
// module's folder is covered without a change here.
TEST(QmlModuleRegistry, EveryDocumentHasItsCompiledUnit)
{
    QSet<const QQmlPrivate::CachedQmlUnit*> units;
    int documents = 0;
    // The name filter leaves out directory files and scripts; only QML documents are counted.
    QDirIterator it(QStringLiteral(":/qt/qml/chat"), {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // With the colon cut off, ":/qt/qml/chat/Main.qml" becomes "qrc:/qt/qml/chat/Main.qml"
        // once the scheme is put in front.
        const QString path = it.next().mid(1); // ":/qt/..." to "/qt/..."
        const QQmlPrivate::CachedQmlUnit* unit = lookup(QStringLiteral("qrc:") + path);
        // This check is needed beside the count after the loop: a single null goes into the set as
        // one more element, so two units and one miss still make 3 for 3 documents.
        EXPECT_NE(unit, nullptr) << path.toStdString();
        units.insert(unit);
        ++documents;
    }
    // Guards against a walk that finds nothing, where the loop checks nothing and the next
    // comparison holds as 0 against 0.
    EXPECT_GE(documents, 3);
    // The set keeps distinct addresses, so two documents answered by one unit make it smaller than
    // the count.
    EXPECT_EQ(units.size(), documents) << "one unit per document";
    // The style's documents among them.
    EXPECT_NE(lookup(QStringLiteral("qrc:/qt/qml/chat/qml/TLStyle/TLIcons.qml")), nullptr);
    EXPECT_NE(lookup(QStringLiteral("qrc:/qt/qml/chat/qml/TLStyle/TLUtility.qml")), nullptr);
}

// Lines are looked up in a set, so their order, repeats and additional entries do not matter. The
// last check searches the raw text instead and fails on the word anywhere in the file, even inside
// a longer one.
TEST(QmlModuleFiles, RootDirectoryFile)
{
    const QString text = resourceText(QStringLiteral(":/qt/qml/chat/qmldir"));
    // Without this, a file that cannot be read would pass the closing check, since empty text
    // contains nothing.
    ASSERT_FALSE(text.isEmpty());
    QSet<QString> lines;
    // Trimming makes the lookups independent of indentation and of a carriage return at the end of
    // a line.
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines.insert(line.trimmed());
    // Each entry must equal a whole line, so a changed version, path or inner space fails. Paths
    // are relative to the module's root, and types carry version 1.0 here but 2.15 in the
    // sub-folder files.
    for (const char* expected : {"module chat", "linktarget chatplugin", "optional plugin chatplugin",
                                 "classname SendaroChat", "typeinfo chat.qmltypes", "prefer :/qt/qml/chat/",
                                 "Main 1.0 Main.qml", "LoginView 1.0 LoginView.qml",
                                 "SplashScreen 1.0 qml/Screen/SplashScreen.qml",
                                 "LoginScreen 1.0 qml/Screen/LoginScreen.qml",
                                 "RequiredOldPasswordScreen 1.0 qml/Screen/RequiredOldPasswordScreen.qml", "TLIcons 1.0 qml/TLStyle/TLIcons.qml",
                                 "TLUtility 1.0 qml/TLStyle/TLUtility.qml", "depends QtQuick"}) {
        EXPECT_TRUE(lines.contains(QString::fromLatin1(expected))) << expected << "\n" << text.toStdString();
    }
    // The settings frame and the settings pages that the main view loads by their paths.
    for (const char* expected : {"SettingsView 1.0 SettingsView.qml",
                                 "AdvancedSettingsView 1.0 qml/Settings/AdvancedSettingsView.qml",
                                 "CallsSettingsView 1.0 qml/Settings/CallsSettingsView.qml",
                                 "NotificationsSettingsView 1.0 qml/Settings/NotificationsSettingsView.qml",
                                 "AppearanceSettingsView 1.0 qml/Settings/AppearanceSettingsView.qml",
                                 "AboutSettingsView 1.0 qml/Settings/AboutSettingsView.qml",
                                 "AiSettingsView 1.0 qml/Settings/AiSettingsView.qml",
                                 "UpdateBanner 1.0 qml/Updater/UpdateBanner.qml",
                                 "SessionsScreen 1.0 qml/Screen/SessionsScreen.qml",
                                 "SessionItem 1.0 qml/ListViewItems/SessionItem.qml"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(expected))) << expected;
    // The contact information pane and its member row.
    for (const char* expected : {"ContactInfo 1.0 qml/Screen/ContactInfo.qml",
                                 "ContactInfoMembersItem 1.0 qml/ListViewItems/ContactInfoMembersItem.qml"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(expected))) << expected;
    // The detached chat window the window manager makes, and the compact message menu.
    for (const char* expected : {"ChatWindow 1.0 qml/Chat/ChatWindow.qml",
                                 "ChatSingleMenu 1.0 qml/Chat/ChatSingleMenu.qml"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(expected))) << expected;
    // The style's singletons are singletons of their folder only.
    EXPECT_FALSE(text.contains(QStringLiteral("singleton")));
}

// Four of the files are compared as whole text, including entry order and the final newline, so
// adding, removing or moving an entry there means changing the text here too. The style and
// component files are checked more loosely.
TEST(QmlModuleFiles, SubFolderDirectoryFiles)
{
    EXPECT_EQ(resourceText(QStringLiteral(":/qt/qml/chat/qml/Updater/qmldir")),
              QStringLiteral("module libChatQml\nUpdatePlaceholder 2.15 UpdatePlaceholder.qml\n"
                             "UpdateBanner 2.15 UpdateBanner.qml\n"));
    EXPECT_EQ(resourceText(QStringLiteral(":/qt/qml/chat/qml/ListViewItems/qmldir")),
              QStringLiteral("module libChatQml\nChatsListItem 2.15 ChatsListItem.qml\n"
                             "ContactsListItem 2.15 ContactsListItem.qml\n"
                             "ContactInfoMembersItem 2.15 ContactInfoMembersItem.qml\n"
                             "CallsListItem 2.15 CallsListItem.qml\n"
                             "SessionItem 2.15 SessionItem.qml\n"));
    // Unlike the root file's lines, these are not trimmed, so a trailing space or carriage return
    // makes the exact matches below fail.
    const QStringList style = resourceText(QStringLiteral(":/qt/qml/chat/qml/TLStyle/qmldir"))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Has to stop the test, because taking the first element of an empty list is not allowed.
    ASSERT_FALSE(style.isEmpty());
    EXPECT_EQ(style.first(), QStringLiteral("module libChatQml"));
    EXPECT_TRUE(style.contains(QStringLiteral("singleton TLIcons 2.15 TLIcons.qml")));
    EXPECT_TRUE(style.contains(QStringLiteral("singleton TLUtility 2.15 TLUtility.qml")));
    // The module line is skipped as it has no version. Every other line needs 2.15 with a space on
    // both sides, as in "singleton TLIcons 2.15 TLIcons.qml", so a comment or a directive without
    // that version would fail.
    for (const QString& line : style.mid(1))
        EXPECT_TRUE(line.contains(QStringLiteral(" 2.15 "))) << line.toStdString();
    // Only the beginning is fixed and the entries are left open; the newline in the prefix rules
    // out a longer module name.
    EXPECT_TRUE(resourceText(QStringLiteral(":/qt/qml/chat/qml/TLComponents/qmldir"))
                    .startsWith(QStringLiteral("module libChatQml\n")));
    // File names stand without a folder, relative to this directory file, while the root file
    // lists the same screens with their qml/Screen/ path.
    EXPECT_EQ(resourceText(QStringLiteral(":/qt/qml/chat/qml/Screen/qmldir")),
              QStringLiteral("module libChatQml\nSplashScreen 2.15 SplashScreen.qml\n"
                             "DBMigrationScreen 2.15 DBMigrationScreen.qml\n"
                             "LoginScreen 2.15 LoginScreen.qml\n"
                             "RequiredOldPasswordScreen 2.15 RequiredOldPasswordScreen.qml\n"
                             "ResetGesture 2.15 ResetGesture.qml\n"
                             "ContactInfo 2.15 ContactInfo.qml\n"
                             "EnterConference 2.15 EnterConference.qml\n"
                             "CallInfo 2.15 CallInfo.qml\n"
                             "SessionsScreen 2.15 SessionsScreen.qml\n"));
    EXPECT_EQ(resourceText(QStringLiteral(":/qt/qml/chat/qml/Settings/qmldir")),
              QStringLiteral("module libChatQml\nSettingsItemBase 2.15 SettingsItemBase.qml\n"
                             "SettingsItemCategory 2.15 SettingsItemCategory.qml\n"
                             "SettingsItemCombo 2.15 SettingsItemCombo.qml\n"
                             "SettingsItemSwitch 2.15 SettingsItemSwitch.qml\n"
                             "SettingsItemClickable 2.15 SettingsItemClickable.qml\n"
                             "AdvancedSettingsView 2.15 AdvancedSettingsView.qml\n"
                             "CallsSettingsView 2.15 CallsSettingsView.qml\n"
                             "NotificationsSettingsView 2.15 NotificationsSettingsView.qml\n"
                             "AppearanceSettingsView 2.15 AppearanceSettingsView.qml\n"
                             "AboutSettingsView 2.15 AboutSettingsView.qml\n"
                             "AiSettingsView 2.15 AiSettingsView.qml\n"));
}

} // namespace
