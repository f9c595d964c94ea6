// Message records and message objects: the record of each kind of KELD chat message, the item of
// a record, the order of messages, the blocking read, free file names and the contact look-ups.
#include "modelmanager_test_support.h"

#include "models/ModelConverter.h"
#include "models/ZevUtility.h"

#include <QDir>
#include <QFile>
#include <QJSEngine>

using namespace mm_test;

namespace {

class RecordsTest : public ManagerFixture
{
protected:
    void SetUp() override
    {
        ManagerFixture::SetUp();
        signInWithPeople();
        loadData();
    }

    // The group "Team" (kGroup), stored as the server's group list stores it.
    void storeGroup()
    {
        request([](DBManager& w) {
            auto pool = std::make_shared<TKELDAgentPrefPool>();
            auto group = std::make_shared<TKELDAgentPref>();
            group->SetDbId(kGroup);
            group->SetUser("team");
            group->SetNameUNI("Team");
            group->SetUserGroup(1);
            pool->Add(group);
            w.onInsertContactsInDB(pool);
        });
    }

    std::shared_ptr<TMessageKELD_CHAT> fullMessage(int aKind, int aSrc, int aDst)
    {
        auto m = std::make_shared<TMessageKELD_CHAT>();
        m->Kind = aKind;
        m->DstID = aDst;
        m->RealSrcID = aSrc;
        m->SN = 12;
        m->Tag = std::string("0f0e0d0c-0000-4000-8000-000000000012");
        m->Flag = 3;
        m->TimeSend = std::string("2026-03-01T10:00:00.250Z");
        m->TimeDeliv = std::string("2026-03-01 10:00:01.000");
        m->TimeRead = std::string();
        m->MsgUNI = std::string("the text");
        m->Parent_id = 9;
        m->Msg_opt = 16;
        m->Geopos_lat = std::string("45.1");
        m->Geopos_long = std::string("9.2");
        m->Geopos_elev = std::string("120");
        m->Geopos_thumb = std::string("thumb-data");
        m->Geopos_poslink = std::string("https://maps.example/x");
        m->VCard_body = std::string("BEGIN:VCARD\nFN:Bob\nEND:VCARD");
        m->File_uid = std::string("file-uid");
        m->File_nameUNI = std::string("photo.jpg");
        m->File_size = int64_t(-5);
        m->File_date = std::string("2026-03-01 09:59:00.000");
        m->File_thumb = std::string("file-thumb");
        return m;
    }

    std::shared_ptr<TSQLite_Msg> record(int aPeer, int aSrc, int aDst, int aSn, const std::string& aTag,
                                        int aKind = 0)
    {
        auto r = message(aPeer, aSrc, aDst, aSn, aTag, "body", aKind);
        r->parent_sn = -1;
        return r;
    }

    std::shared_ptr<Message> item(const std::string& aTag, int aSn, const std::string& aTimeSend)
    {
        auto r = record(kBob, kBob, kOwner, aSn, aTag);
        r->time_send = aTimeSend;
        return ModelConverter::sqliteMsgToMessage(r, kOwner, QStringLiteral("alice"), false, QString(),
                                                  QString(), QString(), QString(), 0, -1);
    }

    QString chatFolderFile(int aChat, const QString& aName)
    {
        return ZevUtility::getDownloadFilePath(kOwner, aChat, QStringLiteral("alice"), aName, false);
    }

    void touch(const QString& aPath)
    {
        QDir().mkpath(QFileInfo(aPath).absolutePath());
        QFile file(aPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << aPath.toStdString();
    }
};

} // namespace

TEST_F(RecordsTest, RecordOfEachKindTakesTheFieldsOfItsKind)
{
    struct Row
    {
        int kind;
        std::string msg;
        bool file;
        bool position;
        bool card;
        int opt;
    };
    const Row table[] = {
        {0, "the text", false, false, false, 0},  {1, "the text", true, false, false, 0},
        {2, "the text", true, false, false, 0},   {3, "the text", true, false, false, 0},
        {4, "the text", true, false, false, 0},   {5, "the text", false, true, false, 0},
        {6, "", false, false, true, 0},           {7, "the text", false, false, false, 0},
        {10, "", false, false, false, 16 | 1},    {11, "", false, false, false, 16 | 1},
        {20, "the text", false, false, false, 0},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.kind);
        auto r = manager->sqliteMsgFromKeldChat(fullMessage(row.kind, kBob, kOwner));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->kind, row.kind);
        EXPECT_EQ(r->sn, 12);
        EXPECT_EQ(r->tag, "0f0e0d0c-0000-4000-8000-000000000012");
        EXPECT_EQ(r->src_id, kBob);
        EXPECT_EQ(r->dst_id, kOwner);
        EXPECT_EQ(r->parent_sn, 9);
        EXPECT_EQ(r->msg_flag, 3);
        EXPECT_EQ(r->time_send, "2026-03-01 10:00:00.250");
        EXPECT_EQ(r->time_deliv, "2026-03-01 10:00:01.000");
        EXPECT_EQ(r->time_read, "");
        EXPECT_EQ(r->msg, row.msg);
        EXPECT_EQ(r->msg_opt, row.opt);
        EXPECT_EQ(r->file_uid, row.file ? "file-uid" : "");
        EXPECT_EQ(r->file_size, row.file ? "-5" : "0");
        EXPECT_EQ(r->file_upDate, row.file ? "2026-03-01 09:59:00.000" : "");
        EXPECT_EQ(r->file_thumb, row.file ? "file-thumb" : "");
        EXPECT_EQ(r->file_name, row.file || row.card ? "photo.jpg" : "");
        EXPECT_EQ(r->geopos_lat, row.position ? "45.1" : "");
        EXPECT_EQ(r->geopos_long, row.position ? "9.2" : "");
        EXPECT_EQ(r->geopos_elev, row.position ? "120" : "");
        EXPECT_EQ(r->geopos_thumb, row.position ? "thumb-data" : "");
        EXPECT_EQ(r->geopos_poslink, "") << "the position link is never stored";
        EXPECT_EQ(r->vcard_body, row.card ? "BEGIN:VCARD\nFN:Bob\nEND:VCARD" : "");
    }
}

TEST_F(RecordsTest, PeerIsTheAuthorForTheOwnerAndTheDestinationOtherwise)
{
    EXPECT_EQ(manager->sqliteMsgFromKeldChat(fullMessage(0, kBob, kOwner))->peer_id, kBob);
    EXPECT_EQ(manager->sqliteMsgFromKeldChat(fullMessage(0, kOwner, kGroup))->peer_id, kGroup);
    EXPECT_EQ(manager->sqliteMsgFromKeldChat(fullMessage(0, kBob, kGroup))->peer_id, kGroup);
    EXPECT_EQ(manager->sqliteMsgFromKeldChat(fullMessage(0, kOwner, kBob))->peer_id, kBob);
}

TEST_F(RecordsTest, RowDeletedByItsAuthorShowsTheDeletionWithoutItsParent)
{
    ModelManagerTestAccess::chats(*manager).insert(
        kBob, std::make_shared<ContactChat>(ModelManagerTestAccess::contacts(*manager).value(kBob)));
    auto r = record(kBob, kBob, kOwner, 5, "tag-deleted");
    r->parent_sn = 3;
    r->msg_opt = 8;
    auto m = manager->messageFromSqliteMsgForChat(kBob, r, QString());
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->isDeleted());
    EXPECT_EQ(m->msgConverted(), QStringLiteral("⦸ Message deleted"));
    EXPECT_EQ(m->parentSn(), -1);
    EXPECT_EQ(r->parent_sn, -1);
}

TEST_F(RecordsTest, GroupRowsNameTheirSenderOrTheFallbackAndOneToOneRowsDoNot)
{
    storeGroup();
    settle();
    auto groupContact = manager->getPossibleContactWithDBID(kGroup);
    ASSERT_NE(groupContact, nullptr);
    ASSERT_TRUE(groupContact->isGroup());

    auto known = manager->messageFromSqliteMsgForChat(kGroup, record(kGroup, kBob, kGroup, 1, "g-1"),
                                                      QStringLiteral("Fallback"));
    auto unknown = manager->messageFromSqliteMsgForChat(kGroup, record(kGroup, 555, kGroup, 2, "g-2"),
                                                        QStringLiteral("Fallback"));
    auto unnamed =
        manager->messageFromSqliteMsgForChat(kGroup, record(kGroup, 556, kGroup, 3, "g-3"), QString());
    auto personal = manager->messageFromSqliteMsgForChat(kBob, record(kBob, kBob, kOwner, 4, "p-4"),
                                                         QStringLiteral("Fallback"));
    ASSERT_TRUE(known && unknown && unnamed && personal);
    EXPECT_EQ(known->username(), manager->getPossibleContactWithDBID(kBob)->displayName());
    EXPECT_FALSE(known->username().isEmpty());
    EXPECT_EQ(unknown->username(), QStringLiteral("Fallback"));
    EXPECT_EQ(unnamed->username(), QString());
    EXPECT_EQ(personal->username(), QString());
}

TEST_F(RecordsTest, RowsOfUnknownChatsOrWithoutAnOwnerAreNotBuilt)
{
    clearLog();
    EXPECT_EQ(manager->messageFromSqliteMsgForChat(kBob, nullptr, QString()), nullptr);
    EXPECT_EQ(manager->messageFromSqliteMsgForChat(777, record(777, 777, kOwner, 1, "x"), QString()),
              nullptr);
    EXPECT_TRUE(
        logged("ModelManager::messageFromSqliteMsgForChat BLCK SN: 1 - chat not found for DBID 777!"));
    state.owner.reset();
    EXPECT_EQ(manager->messageFromSqliteMsgForChat(kBob, record(kBob, kBob, kOwner, 1, "x"), QString()),
              nullptr);
}

TEST_F(RecordsTest, PendingDownloadsAreBuiltAsDownloadingAndOtherAttachmentsAsMissing)
{
    ModelManagerTestAccess::pendingDownloads(*manager).insert(QStringLiteral("file-pending"));
    auto pending =
        manager->messageFromSqliteMsgForChat(kBob, record(kBob, kBob, kOwner, 1, "file-pending", 1), {});
    auto other =
        manager->messageFromSqliteMsgForChat(kBob, record(kBob, kBob, kOwner, 2, "file-other", 1), {});
    ASSERT_TRUE(pending && other);
    EXPECT_EQ(pending->fileState(), Message::Downloading);
    EXPECT_EQ(other->fileState(), Message::Missing);
}

TEST_F(RecordsTest, OrderIsBySendMomentThenValidityThenTextSerialAndTag)
{
    auto early = item("b", 5, "2026-01-01 10:00:00.000");
    auto late = item("a", 1, "2026-01-01 10:00:01.000");
    auto sameAsEarly = item("c", 9, "2026-01-01 10:00:00.000");
    auto invalidLowSn = item("z", 1, "");
    auto invalidHighSn = item("a", 2, "");
    auto invalidSameSnTagA = item("a", 3, "");
    auto invalidSameSnTagB = item("b", 3, "");

    struct Case
    {
        std::shared_ptr<Message> left, right;
        bool older;
        const char* why;
    };
    const Case cases[] = {
        {early, late, true, "earlier moment"},
        {late, early, false, "later moment"},
        {early, sameAsEarly, false, "equal moments: no tie-break"},
        {sameAsEarly, early, false, "equal moments: no tie-break"},
        {early, early, false, "same item"},
        {nullptr, early, false, "null left"},
        {early, nullptr, true, "null right"},
        {late, invalidLowSn, true, "valid before invalid"},
        {invalidLowSn, late, false, "invalid after valid"},
        {invalidLowSn, invalidHighSn, true, "both invalid: serial"},
        {invalidHighSn, invalidLowSn, false, "both invalid: serial"},
        {invalidSameSnTagA, invalidSameSnTagB, true, "both invalid, same serial: tag"},
        {invalidSameSnTagB, invalidSameSnTagA, false, "both invalid, same serial: tag"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModelManager::isMessageOlderThan(c.left, c.right), c.older) << c.why;

    QList<std::shared_ptr<Message>> messages{invalidHighSn, late, sameAsEarly, invalidLowSn, early};
    ModelManagerTestAccess::sortByAge(*manager, messages);
    EXPECT_EQ(messages,
              (QList<std::shared_ptr<Message>>{sameAsEarly, early, late, invalidLowSn, invalidHighSn}))
        << "stable: equal moments keep their order";
}

TEST_F(RecordsTest, BlockingReadsAnswerOnTheMainThreadAndAreRefusedOnTheDatabaseThread)
{
    insert(record(kBob, kBob, kOwner, 4, "read-4"));
    settle();
    auto found = manager->getSQLiteMsgFromSN(kBob, 4);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->tag, "read-4");
    EXPECT_EQ(manager->getSQLiteMsgFromSN(kBob, 99), nullptr);

    clearLog();
    std::shared_ptr<TSQLite_Msg> onDatabaseThread = found;
    std::shared_ptr<Contact> contactOnDatabaseThread = std::make_shared<Contact>();
    ModelManager* m = manager;
    QMetaObject::invokeMethod(
        worker,
        [&] {
            onDatabaseThread = m->getSQLiteMsgFromSN(kBob, 4);
            contactOnDatabaseThread = m->getPossibleContactWithDBID(4242);
        },
        Qt::BlockingQueuedConnection);
    EXPECT_EQ(onDatabaseThread, nullptr);
    EXPECT_EQ(contactOnDatabaseThread, nullptr);
    EXPECT_TRUE(logged("ModelManager::getSQLiteMsgFromSN - Cannot proceed!"));
    EXPECT_TRUE(logged("ModelManager::getPossibleContactWithDBID - Cannot proceed!"));
}

TEST_F(RecordsTest, ContactFromTheDatabaseIsTheObjectKeptInTheCache)
{
    // Carol is stored but not loaded into the contact tables here.
    ModelManagerTestAccess::contacts(*manager).remove(kCarol);
    auto first = manager->getPossibleContactWithDBID(kCarol);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ModelManagerTestAccess::cacheOfContacts(*manager).value(kCarol), first);
    first->setName(QStringLiteral("Caroline"));
    EXPECT_EQ(manager->getPossibleContactWithDBID(kCarol), first);
    EXPECT_EQ(manager->getPossibleContactWithDBID(kCarol)->name(), QStringLiteral("Caroline"));
    for (int refused : {0, -1, kOwner})
        EXPECT_EQ(manager->getPossibleContactWithDBID(refused), nullptr) << refused;
    EXPECT_EQ(manager->getPossibleContactWithDBID(4242), nullptr);
}

// A page reads the senders and reply parents that the models do not hold in one request, and
// its items name them as items built one at a time do.
TEST_F(RecordsTest, PageOfGroupRowsReadsItsSendersAndParentsOnceAndNamesThemAsSingleRowsDo)
{
    storeGroup();
    insert(message(kGroup, kBob, kGroup, 1, "g-1", "first question"));
    insert(message(kGroup, kCarol, kGroup, 2, "g-2", "second question"));
    settle();
    ModelManagerTestAccess::addList(*manager, kGroup);
    // Carol is stored but not loaded; 777 is known nowhere; parent 99 does not exist. The group
    // itself is known, as an opened chat's is.
    ModelManagerTestAccess::contacts(*manager).remove(kCarol);
    ModelManagerTestAccess::cacheOfContacts(*manager).clear();
    ASSERT_NE(manager->getPossibleContactWithDBID(kGroup), nullptr);
    const struct
    {
        int sn;
        int sender;
        int parent;
    } rows[] = {{10, kCarol, 1}, {11, 777, 2}, {12, kBob, 99}, {13, kCarol, -1}};
    auto records = std::make_shared<TObjectList<TObject*>>();
    for (const auto& row : rows) {
        auto r = record(kGroup, row.sender, kGroup, row.sn, "p-" + std::to_string(row.sn));
        r->parent_sn = row.parent;
        records->Add(new TSQLite_Msg(*r));
    }

    clearLog();
    const QList<MessagePtr> page = ModelManagerTestAccess::page(*manager, kGroup, records);
    EXPECT_TRUE(logged("DBManager::loadPageReads"));
    EXPECT_FALSE(logged("DBManager::loadContactFromDB"));
    EXPECT_FALSE(logged("DBManager::loadMessageWithSN"));
    ASSERT_EQ(page.size(), 4);

    const QString carol = manager->getPossibleContactWithDBID(kCarol)->displayName();
    const QString bob = manager->getPossibleContactWithDBID(kBob)->displayName();
    ASSERT_FALSE(carol.isEmpty());
    EXPECT_EQ(page[0]->username(), carol);
    EXPECT_EQ(page[0]->parentMsg(), QStringLiteral("first question"));
    EXPECT_EQ(page[0]->parentUser(), bob);
    EXPECT_EQ(page[1]->username(), QString());
    EXPECT_EQ(page[1]->parentMsg(), QStringLiteral("second question"));
    EXPECT_EQ(page[1]->parentUser(), carol);
    EXPECT_EQ(page[2]->username(), bob);
    EXPECT_EQ(page[2]->parentMsg(), QString());
    EXPECT_EQ(page[3]->parentMsg(), QString());

    for (int i = 0; i < records->Count(); ++i) {
        auto single = manager->messageFromSqliteMsgForChat(
            kGroup, std::make_shared<TSQLite_Msg>(*static_cast<TSQLite_Msg*>(records->Get(i))), QString());
        ASSERT_NE(single, nullptr);
        EXPECT_EQ(single->username(), page[i]->username()) << i;
        EXPECT_EQ(single->parentMsg(), page[i]->parentMsg()) << i;
        EXPECT_EQ(single->parentUser(), page[i]->parentUser()) << i;
        EXPECT_EQ(single->parentKind(), page[i]->parentKind()) << i;
    }
}

TEST_F(RecordsTest, FreeNamesCountBeforeTheLastDotAndStayInTheChatFolder)
{
    touch(chatFolderFile(kBob, QStringLiteral("report.pdf")));
    touch(chatFolderFile(kBob, QStringLiteral("report(1).pdf")));
    touch(chatFolderFile(kBob, QStringLiteral("README")));
    touch(chatFolderFile(kBob, QStringLiteral("a.tar.gz")));

    struct Case
    {
        QString given;
        QString chosen;
    };
    const Case cases[] = {
        {QStringLiteral("report.pdf"), QStringLiteral("report(2).pdf")},
        {QStringLiteral("README"), QStringLiteral("README(1)")},
        {QStringLiteral("a.tar.gz"), QStringLiteral("a.tar(1).gz")},
        {QStringLiteral("new.png"), QStringLiteral("new.png")},
        {QStringLiteral("../../evil.sh"), ZevUtility::sanitizeFileName(QStringLiteral("../../evil.sh"))},
        {QStringLiteral("/etc/passwd"), ZevUtility::sanitizeFileName(QStringLiteral("/etc/passwd"))},
        {QStringLiteral(".."), QStringLiteral("unnamed")},
    };
    const QString folderOfChat = QFileInfo(chatFolderFile(kBob, QStringLiteral("x"))).absolutePath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        const QFileInfo info = manager->getUniqueFileInfo(kBob, c.given);
        EXPECT_EQ(info.fileName(), c.chosen);
        EXPECT_EQ(info.absolutePath(), folderOfChat);
        EXPECT_FALSE(info.exists());
    }

    auto keld = fullMessage(1, kBob, kOwner);
    keld->File_nameUNI = std::string("report.pdf");
    const std::string path = manager->getUniqueFilePath(keld);
    EXPECT_EQ(QString::fromStdString(path),
              QDir(folderOfChat).absoluteFilePath(QStringLiteral("report(2).pdf")));
    EXPECT_EQ(keld->File_nameUNI.get(), "report(2).pdf") << "the message carries the name used";
}

TEST_F(RecordsTest, GetContactRefusesTheOwnerAndPlaceholdersAndMarksWhatItReturns)
{
    for (int refused : {0, -1, kOwner})
        EXPECT_EQ(manager->getContact(refused), nullptr) << refused;
    const Contact* bob = manager->getContact(kBob);
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->DBID(), kBob);
    EXPECT_EQ(QJSEngine::objectOwnership(const_cast<Contact*>(bob)), QJSEngine::CppOwnership);
    EXPECT_EQ(manager->getContact(4242), nullptr) << "only the tables are looked at";
    EXPECT_FALSE(manager->ownerIsGroupAdmin(kGroup)) << "no member list";
}
