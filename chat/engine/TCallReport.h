#pragma once
// The server's report on the invitations of a call the user started: who accepted, who refused
// and why, where invitation mails went and whether everybody could be invited. Its builder
// writes the fields directly; the lists hold account ids as decimal texts.
//
// Threading: built on one thread and only read once it has been handed on by shared pointer.
#include "base/TStringList.h"

#include <cstdint>
#include <memory>

class TCallReport
{
public:
    TCallReport() = default;
    TCallReport(const TCallReport&) = default;
    TCallReport& operator=(const TCallReport&) = default;
    virtual ~TCallReport() = default;

    std::int32_t FReqId = 0;
    std::shared_ptr<TStringList> FIdInviteOk;
    std::shared_ptr<TStringList> FIdRefusedExpress;
    std::shared_ptr<TStringList> FIdRefusedTimeout;
    std::shared_ptr<TStringList> FIdRefusedBusy;
    std::shared_ptr<TStringList> FIdRefusedNotPresent;
    std::shared_ptr<TStringList> FSentMail;
    std::int32_t FH323InvitedCount = -1;
    bool FNotAllInvited = false;
};
