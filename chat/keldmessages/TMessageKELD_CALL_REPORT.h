#pragma once
// Call report (type 69, server to client): what became of the invitations of a call request or
// post-invite. The five id lists hold the DbIds of the invited contacts by outcome, SentMail the
// e-mail addresses an invitation was mailed to (hex-coded items, as in InvAnonList), and
// H323InvitedCount the number of H.323 terminals invited.
//
// Threading: one thread at a time.
#include "keldcodec/keld_message_specialized.h"
#include "keldmessages/KeldFields.h"

#include <string>

#define TMESSAGEKELD_CALL_REPORT_FIELDS(X)                                                                   \
    X(ReqId, mptInt, -1)                                                                                     \
    X(IdInviteOk, mptIntList, "$")                                                                           \
    X(IdRefusedExpress, mptIntList, "$")                                                                     \
    X(IdRefusedTimeout, mptIntList, "$")                                                                     \
    X(IdRefusedBusy, mptIntList, "$")                                                                        \
    X(IdRefusedNotPresent, mptIntList, "$")                                                                  \
    X(SentMail, mptHexItemStringList, "$")                                                                   \
    X(H323InvitedCount, mptInt, -1)                                                                          \
    X(NotAllInvited, mptBool, false)

class TMessageKELD_CALL_REPORT : public TKeldMessageSpecialized
{
public:
    TMessageKELD_CALL_REPORT();
    explicit TMessageKELD_CALL_REPORT(const std::string& aBody);

    TMESSAGEKELD_CALL_REPORT_FIELDS(KELD_ACCESSOR)
};
