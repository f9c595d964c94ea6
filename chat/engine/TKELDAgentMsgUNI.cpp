/*
 * Splits one piece of event text at the given separator and decodes its id and names, reporting
 * too few items and decoding errors under the same message prefix.
 */
#include "engine/TKELDAgentMsgUNI.h"

#include "base/Exception.h"
#include "base/KeldHelpers.h"
#include "base/StringUtils.h"
#include "base/TStringList.h"
#include "keldcodec/password_mechanism.h"

namespace {
const std::string kDecodeError = "Error in TKELDAgentMsgUNI.Decode(): ";
}

void TKELDAgentMsgUNI::Decode(const std::string& aText, char aSeparator)
{
    TStringList items;
    SplitString(aText, aSeparator, &items, true);
    if (items.Count() < 3)
        throw Exception(kDecodeError + "[" + aText + "]:" + IntToStr(items.Count()));

    try {
        FDbId = StrToInt(items.Get(0));
        // The separator escaping lies around the Base64 text, so it is undone first.
        FNameUNI = Base64Decode(unescapeSeparators(items.Get(1)));
        FSurnameUNI = Base64Decode(unescapeSeparators(items.Get(2)));
    } catch (const Exception& e) {
        throw Exception(kDecodeError + e.what());
    }
}
