#pragma once
// Rows of the chat database as value objects: one field per column, named after it. Besides
// the fields, each record has a positional text form (Encode, Decode: fields in position order
// joined by "$", texts with their separators escaped) and a field-by-field comparison; contacts
// and chats also a deep copy.
//
// Threading: no lock. A record is filled on one thread and handed on by shared pointer or inside
// an owning TObjectList; it is never used by two threads at once.
#include "base/TObject.h"

#include <cstdint>
#include <string>

class TSQLite_Record : public TObject
{
public:
    ~TSQLite_Record() override = default;

    virtual std::string Encode() const = 0;
    // Overwrites the fields from a text form; throws TSQLite_Exception on a bad body.
    virtual void Decode(const std::string& aBody) = 0;
    // True when aOther is a record of this class whose compared fields are equal.
    virtual bool IsEqual(const TSQLite_Record* aOther) const = 0;
};

// A t_contacts row. The contact reads leave server_id and owner_id at -1: every operation takes
// them as arguments.
class TSQLite_Contact : public TSQLite_Record
{
public:
    static constexpr int FieldCount = 24;

    TSQLite_Contact() = default;
    TSQLite_Contact(const TSQLite_Contact&) = default;
    TSQLite_Contact& operator=(const TSQLite_Contact&) = default;
    ~TSQLite_Contact() override = default;

    std::string Encode() const override;
    void Decode(const std::string& aBody) override;
    bool IsEqual(const TSQLite_Record* aOther) const override;
    // A new copy owned by the caller.
    virtual TSQLite_Contact* Clone() const;
    // Bit 0x2 of pref_pf; the other bits stay.
    void SetBlocked(bool aBlocked);

    int server_id = -1;
    int owner_id = -1;
    int db_id = -1;
    std::string username;
    std::string name;
    std::string surname;
    std::string email;
    std::string sigla_h323;
    std::string company;
    std::string company_role;
    std::string department;
    int department_id = -1;
    std::string phone_office;
    std::string phone_personal;
    std::string image_uid;
    std::int64_t time_last_update = 0;
    std::int64_t time_last_group_update = 0;
    std::string time_last_active;
    std::string time_touch;
    std::string time_until_muted;
    int user_group = 0;
    int pref_pf = 0;
    int archived = 0;
    int eliminated = 0;

protected:
    bool ContactFieldsEqual(const TSQLite_Contact& aOther) const;
};

// A chat-list entry: a contact row with its draft, its last visible message and its unread
// count. msg_opt is filled by the chat-list read and kept by the copy constructor, but it is not
// part of the text form, of the comparison or of Clone.
class TSQLite_Chat : public TSQLite_Contact
{
public:
    static constexpr int FieldCount = 34;

    TSQLite_Chat() = default;
    TSQLite_Chat(const TSQLite_Chat&) = default;
    TSQLite_Chat& operator=(const TSQLite_Chat&) = default;
    ~TSQLite_Chat() override = default;

    std::string Encode() const override;
    // The contact fields are assigned first; they keep their new values when the chat part of
    // the body is then refused.
    void Decode(const std::string& aBody) override;
    // The contact fields, then the message fields; draft and msg_opt are not compared.
    bool IsEqual(const TSQLite_Record* aOther) const override;
    TSQLite_Chat* Clone() const override;

    std::string draft;
    int sn = 0;
    int src_id = -1;
    std::string msg;
    int kind = 0;
    std::string time_send;
    int msg_flag = 0;
    int msg_opt = 0;
    std::string tag;
    std::string file_uid;
    int unread_cnt = 0;
};

// A t_msg row. id stays -1: no read fills it and no write uses it. The record has no flag_read:
// the writes derive it from msg_flag.
class TSQLite_Msg : public TSQLite_Record
{
public:
    static constexpr int FieldCount = 28;

    TSQLite_Msg() = default;
    TSQLite_Msg(const TSQLite_Msg&) = default;
    TSQLite_Msg& operator=(const TSQLite_Msg&) = default;
    ~TSQLite_Msg() override = default;

    std::string Encode() const override;
    void Decode(const std::string& aBody) override;
    bool IsEqual(const TSQLite_Record* aOther) const override;

    int id = -1;
    int server_id = -1;
    int owner_id = -1;
    int peer_id = -1;
    int sn = -1;
    int src_id = -1;
    int dst_id = -1;
    int parent_sn = -1;
    std::string tag;
    std::string msg;
    int kind = 0;
    std::string time_send;
    std::string time_deliv;
    std::string time_read;
    int msg_flag = 0;
    std::string geopos_lat;
    std::string geopos_long;
    std::string geopos_elev;
    std::string geopos_poslink;
    std::string geopos_thumb;
    std::string vcard_body;
    std::string file_name;
    std::string file_uid;
    std::string file_size;
    std::string file_thumb;
    std::string file_upDate;
    std::string file_downDate;
    int msg_opt = 0;
};

// A t_calls row. Its text form ends with "$". The call-log read leaves server_id and owner_id
// at -1.
class TSQLite_Call : public TSQLite_Record
{
public:
    static constexpr int FieldCount = 13;

    TSQLite_Call() = default;
    TSQLite_Call(const TSQLite_Call&) = default;
    TSQLite_Call& operator=(const TSQLite_Call&) = default;
    ~TSQLite_Call() override = default;

    std::string Encode() const override;
    void Decode(const std::string& aBody) override;
    // Compares the fields from owner_id on.
    bool IsEqual(const TSQLite_Record* aOther) const override;

    int server_id = -1;
    int owner_id = -1;
    int req_id = -1;
    int src_id = -1;
    std::string dst_ids;
    std::string conf_name;
    std::string conf_title;
    int video_enable = -1;
    int outcome = 0;
    int backdoor = 0;
    std::string time_start;
    std::string time_end;
    int duration = 0;
};

// A t_server row; id -1 until the row is stored.
class TSQLite_Server : public TSQLite_Record
{
public:
    static constexpr int FieldCount = 4;

    TSQLite_Server() = default;
    TSQLite_Server(const TSQLite_Server&) = default;
    TSQLite_Server& operator=(const TSQLite_Server&) = default;
    ~TSQLite_Server() override = default;

    std::string Encode() const override;
    void Decode(const std::string& aBody) override;
    bool IsEqual(const TSQLite_Record* aOther) const override;

    int id = -1;
    std::string system_id;
    std::string address;
    std::string tz = "+00:00";
};
