// StateManagerKeld: calls and conferences.
// Until its behaviour is filled in, each of these says so once in the log and does nothing.
#include "plugin/StateManagerKeld.h"

#include <QEvent>

void StateManagerKeld::receivedInviteReq(int aFromDBID, QString aFromName, QString aTitle, QString aConf,
                                         bool aVideoEnable, int aLen, int aReqID)
{
    notYetAvailable(__func__, {QVariant::fromValue(aFromDBID), QVariant::fromValue(aFromName),
                               QVariant::fromValue(aTitle), QVariant::fromValue(aConf),
                               QVariant::fromValue(aVideoEnable), QVariant::fromValue(aLen),
                               QVariant::fromValue(aReqID)});
}

void StateManagerKeld::receivedStopCall(int aDBID, CallJoinResult aInvRes, int aReqID)
{
    notYetAvailable(__func__,
                    {QVariant::fromValue(aDBID), QVariant::fromValue(aInvRes), QVariant::fromValue(aReqID)});
}

void StateManagerKeld::receivedCallJoin(int aResult, int aReqID, QString aConf, QString aConfTitle,
                                        bool aVideoEnabled)
{
    notYetAvailable(__func__,
                    {QVariant::fromValue(aResult), QVariant::fromValue(aReqID), QVariant::fromValue(aConf),
                     QVariant::fromValue(aConfTitle), QVariant::fromValue(aVideoEnabled)});
}

void StateManagerKeld::receivedCallReply(int aResult, int aReqID, QString aConf, int aIsRespoToCallReq)
{
    notYetAvailable(__func__, {QVariant::fromValue(aResult), QVariant::fromValue(aReqID),
                               QVariant::fromValue(aConf), QVariant::fromValue(aIsRespoToCallReq)});
}

void StateManagerKeld::callSelectedContacts(bool aVideoEnabled)
{
    notYetAvailable(__func__, {QVariant::fromValue(aVideoEnabled)});
}

void StateManagerKeld::callContactWithDBID(int aDBID, bool aVideoEnabled)
{
    notYetAvailable(__func__, {QVariant::fromValue(aDBID), QVariant::fromValue(aVideoEnabled)});
}

void StateManagerKeld::callGroupWithDBID(int aDBID, bool aVideoEnabled)
{
    notYetAvailable(__func__, {QVariant::fromValue(aDBID), QVariant::fromValue(aVideoEnabled)});
}

void StateManagerKeld::createConferenceWithContactsIDs(ContactsListPtr aContacts, bool aVideoEnabled,
                                                       bool aUseDefaultProfile)
{
    notYetAvailable(__func__, {QVariant::fromValue(aContacts), QVariant::fromValue(aVideoEnabled),
                               QVariant::fromValue(aUseDefaultProfile)});
}

void StateManagerKeld::openCallInfo(int aReqID)
{
    notYetAvailable(__func__, {QVariant::fromValue(aReqID)});
}

void StateManagerKeld::closeCallInfo(bool aFromUser)
{
    notYetAvailable(__func__, {QVariant::fromValue(aFromUser)});
}

void StateManagerKeld::callingHangUp()
{
    notYetAvailable(__func__);
}

bool StateManagerKeld::canCall()
{
    notYetAvailable(__func__);
    return false;
}

bool StateManagerKeld::enterInConference(QString aName, QString aTitle, int aRole, QString aPin,
                                         int aOutgoing, bool aVideoEnabled, bool aKeld)
{
    notYetAvailable(__func__,
                    {QVariant::fromValue(aName), QVariant::fromValue(aTitle), QVariant::fromValue(aRole),
                     QVariant::fromValue(aPin), QVariant::fromValue(aOutgoing),
                     QVariant::fromValue(aVideoEnabled), QVariant::fromValue(aKeld)});
    return false;
}

void StateManagerKeld::setRunningConference(QString aConfString)
{
    notYetAvailable(__func__, {QVariant::fromValue(aConfString)});
}

void StateManagerKeld::sendCallReqWithTitle(QString aTitle, QString aProfile, ContactsListPtr aContacts,
                                            std::shared_ptr<QStringList> aAnonymousEmails, bool aVideoEnabled)
{
    notYetAvailable(__func__, {QVariant::fromValue(aTitle), QVariant::fromValue(aProfile),
                               QVariant::fromValue(aContacts), QVariant::fromValue(bool(aAnonymousEmails)),
                               QVariant::fromValue(aVideoEnabled)});
}
