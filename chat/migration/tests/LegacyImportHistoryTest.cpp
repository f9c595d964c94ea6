// The imported history as the signed-in user meets it: a generated previous-client folder is
// imported into the database folder of a real database worker (on its thread), which opens it
// with the stored cipher token at start-up; the real model manager then lists the chats and
// contacts, opens a group chat and searches it.
#include "legacy_import_support.h"

#include "../../managers/tests/modelmanager_test_support.h"

#include "models/ContactChatList.h"
#include "models/ContactList.h"
#include "models/ContactProxyList.h"
#include "models/MessageList.h"

#include <QTest>

#include <set>

using namespace legacytest;

namespace {

using Access = ModelManagerTestAccess;

class LegacyImportHistory : public mm_test::ManagerFixture
{
protected:
    void SetUp() override
    {
        mm_test::ManagerFixture::SetUp();
        spec.messages = 120;
        spec.contacts = 4;
        spec.groups = 2;
        spec.namedSenders = 5;
        spec.unknownSenders = 2;
        spec.attachmentEvery = 5;
        client.writeAll(spec);
        // A contact without messages.
        sqlite3* db = legacyfixture::openOldDb(client.oldDb(), client.dbKey);
        exec(db, "INSERT INTO t_contacts (id, owner_id, dbid, username, name, surname, user_group, archived, "
                 "eliminated) VALUES (100, 1, 1099, 'quiet', 'Quiet', 'One', 0, 0, 0);");
        sqlite3_close(db);

        // The import writes where the worker keeps its chat files.
        FakeSecrets importSecrets;
        WindowsDbMigrator migrator(importSecrets.bind(), &unprotectForTest);
        int finished = 0;
        QObject::connect(&migrator, &DbMigrator::migrateFinished, [&finished] { ++finished; });
        migrator.migrateAll(client.from.string(),
                            (folder.path() + QStringLiteral("/database")).toStdString());
        ASSERT_EQ(finished, 1);
        secrets->set("cipher_token", importSecrets.values["cipher_token"]);

        // The start-up of a remembered sign-in of the imported user.
        state.signIn(kAccount.ownerDbId, QString::fromStdString(kUser));
        request([](DBManager& w) {
            w.onServerChanged(QString::fromStdString(kAccount.systemId), QString::fromStdString(kServer),
                              QString::fromStdString(kAccount.timeZone));
        });
        request([](DBManager& w) { w.onOwnerChanged(kAccount.ownerDbId, kUser); });
        request([](DBManager& w) { w.onOpen(false); });
        settle();
        const dbm_test::Answer* opened = last("openDBResult");
        ASSERT_NE(opened, nullptr);
        ASSERT_EQ(opened->number, 1) << "the imported database opens with the cipher token";
        loadData();
    }

    // The user ids of a list's rows, in its order.
    static std::vector<int> ids(const QAbstractItemModel* aModel)
    {
        std::vector<int> out;
        for (int row = 0; aModel && row < aModel->rowCount(); ++row)
            out.push_back(aModel->data(aModel->index(row, 0), ContactList::DBIDRole).toInt());
        return out;
    }

    std::shared_ptr<MessageList> open(int aChat)
    {
        Access::requestChat(*manager, aChat, false);
        for (int round = 0; round < 4; ++round)
            settle();
        return Access::list(*manager, aChat);
    }

    // The serial numbers of a chat's messages, oldest first.
    std::vector<int> messagesOf(int aChat) const
    {
        const int chats = spec.contacts + spec.groups;
        const int index = aChat > 5000 ? spec.contacts + aChat - 5001 : aChat - 1001;
        std::vector<int> sns;
        for (int sn = index + 1; sn <= spec.messages; sn += chats)
            sns.push_back(sn);
        return sns;
    }

    legacyfixture::FolderSpec spec;
    PreviousClient client;
};

TEST_F(LegacyImportHistory, ChatsAreListedByTheirLastMessageAndPlaceholdersAreNoContacts)
{
    // Each chat's last message: 115 to 120 in the order of the chats; the contact without
    // messages has no chat.
    EXPECT_EQ(ids(manager->contactChats()), (std::vector<int>{5002, 5001, 1004, 1003, 1002, 1001}));
    const QAbstractItemModel* chats = manager->contactChats();
    ASSERT_GE(chats->rowCount(), 2);
    EXPECT_EQ(chats->data(chats->index(1, 0), ContactChatList::LastMessageRole).toString(),
              QStringLiteral("message 119 about the ") + QString::fromStdString(legacyfixture::wordOf(119)));

    // The contact list holds the persons, the one without messages too, and none of the group
    // senders' placeholders.
    std::vector<int> persons = ids(manager->contacts());
    std::sort(persons.begin(), persons.end());
    EXPECT_EQ(persons, (std::vector<int>{1001, 1002, 1003, 1004, 1099}));
}

TEST_F(LegacyImportHistory, AGroupChatShowsItsSendersAndAttachmentsAndItsTextsAreFound)
{
    const int group = legacyfixture::groupDbId(2);
    const std::shared_ptr<MessageList> list = open(group);
    ASSERT_NE(list, nullptr);
    const std::vector<int> expected = messagesOf(group);
    ASSERT_EQ(list->rowCount(), static_cast<int>(expected.size()));

    std::set<QString> placeholders;
    int pictures = 0;
    for (int row = 0; row < list->rowCount(); ++row) {
        const Message* message = list->getMessageAt(row).get();
        ASSERT_NE(message, nullptr);
        // Newest first.
        EXPECT_EQ(message->sn(), expected[expected.size() - 1 - static_cast<std::size_t>(row)]);
        if (const auto attachment = legacyfixture::attachmentOf(message->sn(), spec, client.from.string())) {
            // A path in the previous client's chat folder gives way to the stored file name.
            EXPECT_EQ(message->fileName().toStdString(),
                      attachment->inChatFolder ? attachment->fileName : attachment->path)
                << message->sn();
            if (attachment->oldKind == 101) {
                EXPECT_EQ(message->kind(), 1) << message->sn();
                ++pictures;
            }
        }
        if (message->src() < 0) {
            EXPECT_FALSE(message->outgoing());
            placeholders.insert(message->username());
        }
    }
    EXPECT_GE(pictures, 2) << "pictures from inside and outside the chat folder";
    // The group's two unknown senders, under the names their messages gave.
    EXPECT_EQ(placeholders, (std::set<QString>{QStringLiteral("Guest 2-3"), QStringLiteral("Guest 2-4")}));

    // The full-text search finds the texts (an attachment's caption is not kept).
    int hits = 0;
    for (const int sn : expected)
        if (!legacyfixture::attachmentOf(sn, spec, client.from.string()) &&
            legacyfixture::wordOf(sn) == "lighthouse")
            ++hits;
    ASSERT_GT(hits, 0);
    QSignalSpy counter(manager, &ModelManager::searchNumberChanged);
    manager->search(QStringLiteral("lighthouse"), group);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !counter.isEmpty() && counter.last().at(2).toInt() > 0; }, 30000));
    ASSERT_FALSE(counter.isEmpty());
    EXPECT_EQ(counter.last().at(0).toInt(), group);
    EXPECT_EQ(counter.last().at(2).toInt(), hits);
}

} // namespace
