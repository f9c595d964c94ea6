#pragma once
// The benches' reading of what the KELD test server has received: the messages of one code,
// oldest first, each decoded as its message type and turned into a value for the tests.
#include "KeldServer.h"

#include <QVariantList>

template <typename Message, typename Read>
QVariantList receivedAs(const keldserver::KeldServer* aServer, int aCode, Read aRead)
{
    QVariantList values;
    if (!aServer)
        return values;
    for (const keldserver::KeldMessage& message : aServer->received()) {
        if (message.code != aCode)
            continue;
        Message decoded;
        decoded.Decode(message.body);
        values.append(aRead(decoded));
    }
    return values;
}
