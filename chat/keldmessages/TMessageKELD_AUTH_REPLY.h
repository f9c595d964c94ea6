#pragma once
// Sign-in reply (type 2, server to client): the outcome of the sign-in and, when it was accepted,
// the user's identity and what the server grants for the session. Pure data.
//
// Token, ApiToken, StorTmpPass, Cookie and SipAuthStr are credentials of the session: keep them
// out of logs and error texts.
//
// Threading: one thread at a time.
#include "keldcodec/keld_message_specialized.h"
#include "keldmessages/KeldFields.h"

#include <string>

// The fields in declaration order are GENERAL, then LATE, then API_TOKEN, then TAIL; the accessor
// of ApiToken stands right after Token instead, so the members run GENERAL, API_TOKEN, LATE, TAIL.
#define TMESSAGEKELD_AUTH_REPLY_GENERAL_FIELDS(X)                                                            \
    X(DbId, mptInt, -1)                                                                                      \
    X(Result, mptInt, 0)                                                                                     \
    X(Version, mptString, "22082025")                                                                        \
    X(Name, mptString, "")                                                                                   \
    X(NameUNI, mptBase64String, "")                                                                          \
    X(Surname, mptBase64String, "")                                                                          \
    X(Email, mptString, "")                                                                                  \
    X(PhoneNumber, mptString, "")                                                                            \
    X(ImageId, mptString, "")                                                                                \
    X(GroupMode, mptInt, 0)                                                                                  \
    X(FixedGroup, mptString, "")                                                                             \
    X(Department, mptBase64String, "")                                                                       \
    X(Cookie, mptString, "")                                                                                 \
    X(InvTimeoutRec, mptInt, 30)                                                                             \
    X(InvTimeoutMin, mptInt, 1)                                                                              \
    X(InvTimeoutMax, mptInt, 60)                                                                             \
    X(ChatTimeoutRec, mptInt, 30)                                                                            \
    X(ChatTimeoutMin, mptInt, 1)                                                                             \
    X(ChatTimeoutMax, mptInt, 60)                                                                            \
    X(ErrorMsg, mptString, "")                                                                               \
    X(ErrorMsgUNI, mptBase64String, "")                                                                      \
    X(UseSurname, mptBool, true)                                                                             \
    X(CallEnable, mptBool, true)                                                                             \
    X(StopAutoConn, mptBool, false)                                                                          \
    X(UseAudioCall, mptBool, true)                                                                           \
    X(ContactMode, mptInt, 0)                                                                                \
    X(EnableAnonimous, mptBool, true)                                                                        \
    X(EnableCompUseH323GW, mptBool, false)                                                                   \
    X(EnableOnlyAudioCall, mptBool, false)                                                                   \
    X(HasDept, mptBool, false)                                                                               \
    X(SchedulerLink, mptString, "")                                                                          \
    X(WebStorage, mptString, "")                                                                             \
    X(IISRun, mptBool, false)                                                                                \
    X(MaxFileSize, mptInt, 128)                                                                              \
    X(AgentFileThreshold, mptInt, 4)                                                                         \
    X(StorTmpPass, mptString, "")                                                                            \
    X(UrlPush, mptString, "")                                                                                \
    X(TotAgentConn, mptInt, 0)                                                                               \
    X(SrvTime, mptTimeIso, keld_epoch)                                                                       \
    X(Uuid, mptString, "")                                                                                   \
    X(ServerTZ, mptString, "")                                                                               \
    X(SystemId, mptString, "")                                                                               \
    X(CanUpdateDetails, mptInt, 0)                                                                           \
    X(NotifyPermission, mptInt, 0)                                                                           \
    X(SipAuthStr, mptString, "")                                                                             \
    X(SipUserName, mptString, "")                                                                            \
    X(Token, mptString, "")

#define TMESSAGEKELD_AUTH_REPLY_LATE_FIELDS(X)                                                               \
    X(AuthDB, mptBool, true)                                                                                 \
    X(Capabilities, mptString, "")                                                                           \
    X(RetentionPeriod, mptInt, -1)                                                                           \
    X(DeleteLimit, mptInt, 172800)                                                                           \
    X(UpdateLimit, mptInt, 3600)                                                                             \
    X(IsInCall, mptBool, false)                                                                              \
    X(UsernameClaims, mptString, "")

#define TMESSAGEKELD_AUTH_REPLY_API_TOKEN_FIELDS(X) X(ApiToken, mptString, "")

#define TMESSAGEKELD_AUTH_REPLY_TAIL_FIELDS(X)                                                               \
    X(VersionOverLimit, mptBool, false)                                                                      \
    X(VersionExpiringDate, mptString, "")                                                                    \
    X(AppsApiUrl, mptString, "")

class TMessageKELD_AUTH_REPLY : public TKeldMessageSpecialized
{
public:
    TMessageKELD_AUTH_REPLY();
    explicit TMessageKELD_AUTH_REPLY(const std::string& aBody);

    TMESSAGEKELD_AUTH_REPLY_GENERAL_FIELDS(KELD_ACCESSOR)
    TMESSAGEKELD_AUTH_REPLY_API_TOKEN_FIELDS(KELD_ACCESSOR)
    TMESSAGEKELD_AUTH_REPLY_LATE_FIELDS(KELD_ACCESSOR)
    TMESSAGEKELD_AUTH_REPLY_TAIL_FIELDS(KELD_ACCESSOR)
};

// The text shown for a refused sign-in, in the given language (the index of the text tables):
// results 1 to 4 are rows 3 to 6 of the connection-state texts. Any other result has no text of
// its own (0 is accepted, 7 carries its reason in ErrorMsgUNI) and gives the empty text.
std::string keldAuthRefusalText(int aResult, int aLanguage);
