#include "keldmessages/DirectorySearch.h"

namespace {

constexpr const char* kPrefListField = "PrefList";

} // namespace

TMessageKELD_SEARCH_REQ::TMessageKELD_SEARCH_REQ() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_SEARCH_REQ_FIELDS(KELD_DECLARE); });
}

TMessageKELD_SEARCH_REPLY::TMessageKELD_SEARCH_REPLY() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] {
        KELD_DECLARE(PrefList, mptString, "");
        TMESSAGEKELD_SEARCH_REPLY_FIELDS(KELD_DECLARE);
    });
}

TMessageKELD_SEARCH_REPLY::TMessageKELD_SEARCH_REPLY(const std::string& aBody) : TMessageKELD_SEARCH_REPLY()
{
    Decode(aBody);
}

std::string TMessageKELD_SEARCH_REPLY::Encode()
{
    return keld_encode_hex_record_list(FSerializer, kPrefListField, FPrefList);
}

void TMessageKELD_SEARCH_REPLY::Decode(const std::string& aBody)
{
    TKeldMessageSpecialized::Decode(aBody);
    keld_decode_hex_record_list(FSerializer, kPrefListField, FPrefList);
}
