// StateManagerKeld: sign-in, sign-out, the connection state and the host's events.
// Until its behaviour is filled in, each of these says so once in the log and does nothing.
#include "plugin/StateManagerKeld.h"

#include <QEvent>

void StateManagerKeld::customEvent(QEvent* aEvent)
{
    notYetAvailable(__func__, {static_cast<int>(aEvent->type())});
}

void StateManagerKeld::raiseDisconnectionStatus(DisconnectionReason aReason, QString aErrorMessage)
{
    notYetAvailable(__func__, {QVariant::fromValue(aReason), QVariant::fromValue(aErrorMessage)});
}

void StateManagerKeld::receivedAuthReply(int aResultID, QString aOutputString, int aDBID, int aTotAgentConn,
                                         bool aGroupsOnServer)
{
    notYetAvailable(__func__, {QVariant::fromValue(aResultID), QVariant::fromValue(aOutputString),
                               QVariant::fromValue(aDBID), QVariant::fromValue(aTotAgentConn),
                               QVariant::fromValue(aGroupsOnServer)});
}

void StateManagerKeld::login(QString aServerHost, QString aUserName, QString aUserPass,
                             QString aOldCredential)
{
    notYetAvailable(__func__, {QVariant::fromValue(aServerHost), QVariant::fromValue(aUserName),
                               QVariant::fromValue(aUserPass), QVariant::fromValue(aOldCredential)});
}

void StateManagerKeld::sendQuitMessage()
{
    notYetAvailable(__func__);
}

void StateManagerKeld::logout()
{
    notYetAvailable(__func__);
}

void StateManagerKeld::restartApp()
{
    notYetAvailable(__func__);
}

void StateManagerKeld::sendAuthReqMessage()
{
    notYetAvailable(__func__);
}

void StateManagerKeld::start()
{
    notYetAvailable(__func__);
}
