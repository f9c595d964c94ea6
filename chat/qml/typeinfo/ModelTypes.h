// The model types of "velkora.types" as the documents' compiler sees them (see
// cmake/QmlTypeInfo.cmake); the plug-in registers the types itself.
#pragma once

#include <QtQml/qqmlregistration.h>

class Call;
class Contact;
class ContactProxyList;
class Message;
class Replica;

struct CallForeign
{
    Q_GADGET
    QML_FOREIGN(Call)
    QML_NAMED_ELEMENT(Call)
};

struct ContactForeign
{
    Q_GADGET
    QML_FOREIGN(Contact)
    QML_NAMED_ELEMENT(Contact)
};

struct ContactProxyListForeign
{
    Q_GADGET
    QML_FOREIGN(ContactProxyList)
    QML_NAMED_ELEMENT(ContactProxyList)
};

struct ReplicaForeign
{
    Q_GADGET
    QML_FOREIGN(Replica)
    QML_NAMED_ELEMENT(Replica)
};

struct MessageForeign
{
    Q_GADGET
    QML_FOREIGN(Message)
    QML_NAMED_ELEMENT(Message)
    QML_UNCREATABLE("Message is a data-only type")
};
