#include "keldmessages/GroupMessages.h"

#include "base/KeldSeparators.h"
#include "keldcodec/message_serializer.h"
#include "keldmessages/KeldRecords.h"

#include <algorithm>

namespace {

constexpr const char* kMembersField = "Members";
const std::string kMemberValueSeparator(KELD_LEVEL_SEPARATORS[0]);
constexpr std::string_view kMemberSeparator = KELD_LEVEL_SEPARATORS[2];

} // namespace

TMessageKELD_MNG_GROUP::TMessageKELD_MNG_GROUP() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_MNG_GROUP_FIELDS(KELD_DECLARE); });
}

TMessageKELD_MNG_GROUP::TMessageKELD_MNG_GROUP(const std::string& aBody) : TMessageKELD_MNG_GROUP()
{
    Decode(aBody);
}

TMessageKELD_MNG_GROUP_CHAT::TMessageKELD_MNG_GROUP_CHAT() : TKeldMessageSpecialized(true)
{
    keld_fields::declare_once(FSerializer, [this] {
        TMESSAGEKELD_MNG_GROUP_CHAT_HEAD_FIELDS(KELD_DECLARE);
        KELD_DECLARE(Members, mptString, "=");
        TMESSAGEKELD_MNG_GROUP_CHAT_TAIL_FIELDS(KELD_DECLARE);
    });
}

TMessageKELD_MNG_GROUP_CHAT::TMessageKELD_MNG_GROUP_CHAT(const std::string& aBody)
    : TMessageKELD_MNG_GROUP_CHAT()
{
    Decode(aBody);
}

std::string TMessageKELD_MNG_GROUP_CHAT::MembersText()
{
    if (FMembers.empty()) {
        return "=";
    }
    std::vector<std::string> texts;
    texts.reserve(FMembers.size());
    for (msg_keld_agent_pref& member : FMembers) {
        texts.push_back(member.Encode(kMemberValueSeparator));
    }
    return join_strings(texts, kMemberSeparator);
}

std::string TMessageKELD_MNG_GROUP_CHAT::Encode()
{
    return keld_encode_with_text(FSerializer, kMembersField, MembersText());
}

void TMessageKELD_MNG_GROUP_CHAT::Decode(const std::string& aBody)
{
    TKeldMessageSpecialized::Decode(aBody);
    const std::string& text = FSerializer.get_string(kMembersField);
    FMembers.clear();
    if (text == "=") {
        return;
    }
    std::vector<std::string> pieces;
    split_string(pieces, text, kMemberSeparator);
    FMembers.reserve(pieces.size());
    for (const std::string& piece : pieces) {
        const msg_keld_agent_pref member(piece, kMemberValueSeparator);
        FMembers.push_back(member);
    }
}

std::vector<std::string> TMessageKELD_MNG_GROUP_CHAT::EncodeSeries(const std::vector<int>& aContacts)
{
    const std::size_t per = KELD_GROUP_CHAT_CONTACTS_PER_MESSAGE;
    const std::size_t total = aContacts.empty() ? 1 : (aContacts.size() + per - 1) / per;
    const std::string members = MembersText();
    std::vector<std::string> bodies;
    bodies.reserve(total);
    for (std::size_t i = 0; i < total; ++i) {
        const std::size_t first = std::min(i * per, aContacts.size());
        const std::size_t last = std::min(first + per, aContacts.size());
        message_serializer copy(FSerializer);
        copy.set_int_list("ContactsDbId",
                          std::vector<int>(aContacts.begin() + static_cast<std::ptrdiff_t>(first),
                                           aContacts.begin() + static_cast<std::ptrdiff_t>(last)));
        copy.set_int("ChunkCnt", static_cast<int>(i));
        copy.set_int("ChunkTot", static_cast<int>(total));
        copy.set_string(kMembersField, members);
        bodies.push_back(copy.encode(std::string(), false));
    }
    return bodies;
}
