#pragma once
// A ready chat database on a real file with one server, the owner's account (id 7) and a few
// contacts, plus builders of messages and calls and readers of what was written. Shared by the
// tests of the contact, call, message and synchronisation rows.
#include "storage/TSQLite_ChatDB.h"

#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefPool.h"
#include "storage_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace storage_test {

constexpr int kOwner = 7;
// Persons 10 and 11, group 20.
constexpr int kAlice = 10;
constexpr int kBob = 11;
constexpr int kGroup = 20;

inline std::shared_ptr<TKELDAgentPref> person(int aDbId, const std::string& aUser, int aGroup = 0)
{
    auto contact = std::make_shared<TKELDAgentPref>();
    contact->SetDbId(aDbId);
    contact->SetUser(aUser);
    contact->SetNameUNI(aUser + "-name");
    contact->SetUserGroup(aGroup);
    return contact;
}

inline std::shared_ptr<TKELDAgentPrefPool>
poolOf(const std::vector<std::shared_ptr<TKELDAgentPref>>& aContacts)
{
    auto pool = std::make_shared<TKELDAgentPrefPool>();
    for (const auto& contact : aContacts)
        pool->Add(contact);
    return pool;
}

// A message of the owner's chat with aPeer; own when aSrc is the owner.
inline std::shared_ptr<TSQLite_Msg> message(int aServer, int aPeer, int aSrc, const std::string& aTag,
                                            int aSn, const std::string& aText, const std::string& aTimeSend)
{
    auto msg = std::make_shared<TSQLite_Msg>();
    msg->server_id = aServer;
    msg->owner_id = kOwner;
    msg->peer_id = aPeer;
    msg->src_id = aSrc;
    msg->dst_id = aSrc == kOwner ? aPeer : kOwner;
    msg->sn = aSn;
    msg->tag = aTag;
    msg->msg = aText;
    msg->time_send = aTimeSend;
    msg->time_deliv = aTimeSend;
    msg->time_read = aTimeSend;
    msg->file_size = "0";
    return msg;
}

// A time N seconds from the start of 2026-03-01, in the stored form.
inline std::string at(int aSeconds)
{
    const int minutes = aSeconds / 60;
    char text[32];
    std::snprintf(text, sizeof text, "2026-03-01 %02d:%02d:%02d.000", (minutes / 60) % 24, minutes % 60,
                  aSeconds % 60);
    return text;
}

template <typename Record>
std::vector<const Record*> records(const std::shared_ptr<TObjectList<TObject*>>& aList)
{
    std::vector<const Record*> out;
    for (int index = 0; index < aList->Count(); ++index) {
        const auto* record = dynamic_cast<const Record*>(aList->Get(index));
        EXPECT_NE(record, nullptr);
        out.push_back(record);
    }
    return out;
}

inline std::vector<int> snsOf(const std::shared_ptr<TObjectList<TObject*>>& aList)
{
    std::vector<int> sns;
    for (const TSQLite_Msg* msg : records<TSQLite_Msg>(aList))
        sns.push_back(msg->sn);
    return sns;
}

inline std::vector<std::string> tagsOf(const std::shared_ptr<TObjectList<TObject*>>& aList)
{
    std::vector<std::string> tags;
    for (const TSQLite_Msg* msg : records<TSQLite_Msg>(aList))
        tags.push_back(msg->tag);
    return tags;
}

class ChatDbMessages : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(db_.openDatabase(folder_.base(), kKey), 0);
        server_ = db_.ensure_Server("sys-1", "chat.example", "+00:00")->id;
        auto owner = std::make_shared<TKELDAgentPref>();
        owner->SetDbId(kOwner);
        owner->SetUser("owner");
        db_.insert_Account(server_, owner);
        db_.insert_Contacts(
            server_, kOwner,
            poolOf({person(kAlice, "alice"), person(kBob, "bob"), person(kGroup, "team", 1)}));
    }

    std::shared_ptr<TSQLite_Msg> msg(int aPeer, int aSrc, const std::string& aTag, int aSn,
                                     const std::string& aText = "hello", const std::string& aTimeSend = at(0))
    {
        return message(server_, aPeer, aSrc, aTag, aSn, aText, aTimeSend);
    }
    void store(const std::shared_ptr<TSQLite_Msg>& aMsg) { ASSERT_TRUE(db_.insert_Msg(aMsg)) << aMsg->tag; }

    // One column of the message with that tag, as text.
    std::string column(const std::string& aTag, const std::string& aColumn)
    {
        return db_.queryStr("SELECT " + aColumn + " FROM t_msg WHERE tag = '" + aTag + "';", "test");
    }
    int count(const std::string& aSql) { return db_.queryInt("SELECT count(*) " + aSql + ";", "test"); }
    // True when no transaction was left open on the connection.
    bool autocommit()
    {
        try {
            db_.execSQL("BEGIN TRANSACTION; ROLLBACK TRANSACTION;", "test");
            return true;
        } catch (const TSQLite_Exception&) {
            return false;
        }
    }

    TempFolder folder_;
    TSQLite_ChatDB db_;
    int server_ = -1;
};

} // namespace storage_test
