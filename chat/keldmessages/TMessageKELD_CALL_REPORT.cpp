#include "keldmessages/TMessageKELD_CALL_REPORT.h"

TMessageKELD_CALL_REPORT::TMessageKELD_CALL_REPORT() : TKeldMessageSpecialized(false)
{
    keld_fields::declare_once(FSerializer, [this] { TMESSAGEKELD_CALL_REPORT_FIELDS(KELD_DECLARE); });
}

TMessageKELD_CALL_REPORT::TMessageKELD_CALL_REPORT(const std::string& aBody) : TMessageKELD_CALL_REPORT()
{
    Decode(aBody);
}
