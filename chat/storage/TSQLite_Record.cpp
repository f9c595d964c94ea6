#include "storage/TSQLite_Record.h"

#include "base/KeldHelpers.h"
#include "base/StringUtils.h"
#include "base/TStringList.h"
#include "storage/TSQLite_Exception.h"

namespace {

// Builds a text form: fields in order, "$" between them, texts escaped, numbers as they are.
class TextFormWriter
{
public:
    explicit TextFormWriter(std::string aStart = std::string())
        : FText(std::move(aStart)), FFirst(FText.empty())
    {
    }

    TextFormWriter& operator<<(int aValue) { return Append(IntToStr(static_cast<std::int32_t>(aValue))); }
    TextFormWriter& operator<<(std::int64_t aValue) { return Append(IntToStr(aValue)); }
    TextFormWriter& operator<<(const std::string& aValue) { return Append(escapeSeparators(aValue)); }

    std::string Text() const { return FText; }
    // The call record's form: a "$" after the last field too.
    std::string TextWithTrailingSeparator() const { return FText + "$"; }

private:
    TextFormWriter& Append(const std::string& aField)
    {
        if (!FFirst)
            FText += '$';
        FFirst = false;
        FText += aField;
        return *this;
    }

    std::string FText;
    bool FFirst;
};

// Reads the items of a text form by position. Built only once the item count has been checked,
// so that a refused body changes no field.
class TextFormReader
{
public:
    explicit TextFormReader(const TStringList& aItems, int aStart = 0) : FItems(aItems), FPosition(aStart) {}

    TextFormReader& operator>>(int& aValue)
    {
        aValue = StrToInt(Next());
        return *this;
    }
    TextFormReader& operator>>(std::int64_t& aValue)
    {
        aValue = StrToLong(Next());
        return *this;
    }
    TextFormReader& operator>>(std::string& aValue)
    {
        aValue = unescapeSeparators(Next());
        return *this;
    }

private:
    std::string Next() { return FItems.Get(FPosition++); }

    const TStringList& FItems;
    int FPosition;
};

// The items of aBody, or the record's error when the body is empty or holds fewer than aFields
// items. aCountSeparator is what stands between "]" and the count.
TStringList SplitBody(const std::string& aBody, const char* aClassName, int aFields,
                      const char* aCountSeparator = ":")
{
    const std::string prefix = std::string("ERROR in ") + aClassName + ".Decode(): ";
    if (aBody.empty())
        throw TSQLite_Exception(prefix + "body too short");
    TStringList items;
    SplitString(aBody, '$', &items, true);
    if (items.Count() < aFields)
        throw TSQLite_Exception(prefix + "[" + aBody + "]" + aCountSeparator + IntToStr(items.Count()));
    return items;
}

} // namespace

// --- TSQLite_Contact --------------------------------------------------------------------------

std::string TSQLite_Contact::Encode() const
{
    TextFormWriter form;
    form << server_id << owner_id << db_id << username << name << surname << email << sigla_h323 << company
         << company_role << department << department_id << phone_office << phone_personal << image_uid
         << time_last_update << time_last_group_update << time_last_active << time_touch << time_until_muted
         << user_group << pref_pf << archived << eliminated;
    return form.Text();
}

void TSQLite_Contact::Decode(const std::string& aBody)
{
    const TStringList items = SplitBody(aBody, "TSQLite_Contact", FieldCount);
    TextFormReader form(items);
    form >> server_id >> owner_id >> db_id >> username >> name >> surname >> email >> sigla_h323 >> company >>
        company_role >> department >> department_id >> phone_office >> phone_personal >> image_uid >>
        time_last_update >> time_last_group_update >> time_last_active >> time_touch >> time_until_muted >>
        user_group >> pref_pf >> archived >> eliminated;
}

bool TSQLite_Contact::ContactFieldsEqual(const TSQLite_Contact& aOther) const
{
    return server_id == aOther.server_id && owner_id == aOther.owner_id && db_id == aOther.db_id &&
           username == aOther.username && name == aOther.name && surname == aOther.surname &&
           email == aOther.email && sigla_h323 == aOther.sigla_h323 && company == aOther.company &&
           company_role == aOther.company_role && department == aOther.department &&
           department_id == aOther.department_id && phone_office == aOther.phone_office &&
           phone_personal == aOther.phone_personal && image_uid == aOther.image_uid &&
           time_last_update == aOther.time_last_update &&
           time_last_group_update == aOther.time_last_group_update &&
           time_last_active == aOther.time_last_active && time_touch == aOther.time_touch &&
           time_until_muted == aOther.time_until_muted && user_group == aOther.user_group &&
           pref_pf == aOther.pref_pf && archived == aOther.archived && eliminated == aOther.eliminated;
}

bool TSQLite_Contact::IsEqual(const TSQLite_Record* aOther) const
{
    // A chat passes as a contact: then only its contact fields count.
    const auto* other = dynamic_cast<const TSQLite_Contact*>(aOther);
    return other && ContactFieldsEqual(*other);
}

TSQLite_Contact* TSQLite_Contact::Clone() const
{
    return new TSQLite_Contact(*this);
}

void TSQLite_Contact::SetBlocked(bool aBlocked)
{
    constexpr int blockedBit = 0x2;
    pref_pf = aBlocked ? (pref_pf | blockedBit) : (pref_pf & ~blockedBit);
}

// --- TSQLite_Chat -----------------------------------------------------------------------------

std::string TSQLite_Chat::Encode() const
{
    TextFormWriter form(TSQLite_Contact::Encode());
    form << draft << sn << src_id << msg << kind << time_send << msg_flag << tag << file_uid << unread_cnt;
    return form.Text();
}

void TSQLite_Chat::Decode(const std::string& aBody)
{
    TSQLite_Contact::Decode(aBody);
    TStringList items;
    SplitString(aBody, '$', &items, true);
    if (items.Count() != FieldCount)
        throw TSQLite_Exception("ERROR in TSQLite_Chat.Decode(): [" + aBody + "]:" + IntToStr(items.Count()));
    TextFormReader form(items, TSQLite_Contact::FieldCount);
    form >> draft >> sn >> src_id >> msg >> kind >> time_send >> msg_flag >> tag >> file_uid >> unread_cnt;
}

bool TSQLite_Chat::IsEqual(const TSQLite_Record* aOther) const
{
    const auto* other = dynamic_cast<const TSQLite_Chat*>(aOther);
    return other && ContactFieldsEqual(*other) && sn == other->sn && src_id == other->src_id &&
           msg == other->msg && kind == other->kind && time_send == other->time_send &&
           msg_flag == other->msg_flag && tag == other->tag && file_uid == other->file_uid &&
           unread_cnt == other->unread_cnt;
}

TSQLite_Chat* TSQLite_Chat::Clone() const
{
    // The fields of the text form only: msg_opt starts again at 0.
    auto* copy = new TSQLite_Chat(*this);
    copy->msg_opt = 0;
    return copy;
}

// --- TSQLite_Msg ------------------------------------------------------------------------------

std::string TSQLite_Msg::Encode() const
{
    TextFormWriter form;
    form << id << server_id << owner_id << peer_id << sn << src_id << dst_id << parent_sn << tag << msg
         << kind << time_send << time_deliv << time_read << msg_flag << geopos_lat << geopos_long
         << geopos_elev << geopos_poslink << geopos_thumb << vcard_body << file_name << file_uid << file_size
         << file_thumb << file_upDate << file_downDate << msg_opt;
    return form.Text();
}

void TSQLite_Msg::Decode(const std::string& aBody)
{
    const TStringList items = SplitBody(aBody, "TSQLite_Msg", FieldCount);
    TextFormReader form(items);
    form >> id >> server_id >> owner_id >> peer_id >> sn >> src_id >> dst_id >> parent_sn >> tag >> msg >>
        kind >> time_send >> time_deliv >> time_read >> msg_flag >> geopos_lat >> geopos_long >>
        geopos_elev >> geopos_poslink >> geopos_thumb >> vcard_body >> file_name >> file_uid >> file_size >>
        file_thumb >> file_upDate >> file_downDate >> msg_opt;
}

bool TSQLite_Msg::IsEqual(const TSQLite_Record* aOther) const
{
    const auto* other = dynamic_cast<const TSQLite_Msg*>(aOther);
    return other && id == other->id && server_id == other->server_id && owner_id == other->owner_id &&
           peer_id == other->peer_id && sn == other->sn && src_id == other->src_id &&
           dst_id == other->dst_id && parent_sn == other->parent_sn && tag == other->tag &&
           msg == other->msg && kind == other->kind && time_send == other->time_send &&
           time_deliv == other->time_deliv && time_read == other->time_read && msg_flag == other->msg_flag &&
           geopos_lat == other->geopos_lat && geopos_long == other->geopos_long &&
           geopos_elev == other->geopos_elev && geopos_poslink == other->geopos_poslink &&
           geopos_thumb == other->geopos_thumb && vcard_body == other->vcard_body &&
           file_name == other->file_name && file_uid == other->file_uid && file_size == other->file_size &&
           file_thumb == other->file_thumb && file_upDate == other->file_upDate &&
           file_downDate == other->file_downDate && msg_opt == other->msg_opt;
}

// --- TSQLite_Call -----------------------------------------------------------------------------

std::string TSQLite_Call::Encode() const
{
    TextFormWriter form;
    form << server_id << owner_id << req_id << src_id << dst_ids << conf_name << conf_title << video_enable
         << outcome << backdoor << time_start << time_end << duration;
    return form.TextWithTrailingSeparator();
}

void TSQLite_Call::Decode(const std::string& aBody)
{
    const TStringList items = SplitBody(aBody, "TSQLite_Call", FieldCount, ": ");
    TextFormReader form(items);
    form >> server_id >> owner_id >> req_id >> src_id >> dst_ids >> conf_name >> conf_title >> video_enable >>
        outcome >> backdoor >> time_start >> time_end >> duration;
}

bool TSQLite_Call::IsEqual(const TSQLite_Record* aOther) const
{
    const auto* other = dynamic_cast<const TSQLite_Call*>(aOther);
    return other && owner_id == other->owner_id && req_id == other->req_id && src_id == other->src_id &&
           dst_ids == other->dst_ids && conf_name == other->conf_name && conf_title == other->conf_title &&
           video_enable == other->video_enable && outcome == other->outcome && backdoor == other->backdoor &&
           time_start == other->time_start && time_end == other->time_end && duration == other->duration;
}

// --- TSQLite_Server ---------------------------------------------------------------------------

std::string TSQLite_Server::Encode() const
{
    TextFormWriter form;
    form << id << system_id << address << tz;
    return form.Text();
}

void TSQLite_Server::Decode(const std::string& aBody)
{
    const TStringList items = SplitBody(aBody, "TSQLite_Server", FieldCount);
    TextFormReader form(items);
    form >> id >> system_id >> address >> tz;
}

bool TSQLite_Server::IsEqual(const TSQLite_Record* aOther) const
{
    const auto* other = dynamic_cast<const TSQLite_Server*>(aOther);
    return other && id == other->id && system_id == other->system_id && address == other->address &&
           tz == other->tz;
}
