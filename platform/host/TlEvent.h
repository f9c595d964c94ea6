#pragma once
// The custom event the host, the plug-in and the peer applications exchange: a type from the
// fixed table below and a list of QVariant arguments. Its byte form is the payload of every IPC
// message: a QDataStream (default version, big-endian) of the type as a 32-bit integer, then the
// arguments as a QList<QVariant> (a 32-bit count, then each variant). Nothing else: no magic, no
// length, no version field; peers rely on exactly these bytes.
//
// Threading: an event is a value owned by whoever holds it (the event loop once posted).
#include "host/TlExport.h"

#include <QByteArrayView>
#include <QDataStream>
#include <QDebug>
#include <QEvent>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace Tl {

class TL_HOST_EXPORT Event : public QEvent
{
    Q_GADGET

public:
    enum Type : quint16
    {
        Test = 1001,
        Show = 1002,
        SaveWindow = 1003,
        Restart = 1004,
        Stop = 1005,
        Stopped = 1006,
        IntraTest = 2001,
        Start = 2002,
        Finished = 2003,
        InterTest = 3001,
        Started = 3002,
        Initialized = 3003,
        StartFailed = 3004,
        HeartbeatRequest = 3005,
        Heartbeat = 3006,
        RunningConf = 3007,
        Duplicated = 3008,
        None = 4001,
    };
    Q_ENUM(Type)

    Event(int aType, QList<QVariant> aArgs);
    ~Event() override;

    Event* clone() const override;

    const QList<QVariant>& args() const { return mArgs; }

    QByteArray toByteArray() const;
    // Never null: a short or damaged array gives the type read so far (0 when none could be
    // read) and no arguments.
    static Event* fromByteArray(const QByteArray& aData);
    // As fromByteArray, and tells how the read ended (Ok only for a complete, sound event).
    static Event* fromByteArray(const QByteArray& aData, QDataStream::Status* aStatus);
    // Reads one event from aStream without building it; the stream's status tells whether the
    // bytes held one whole event. Used to cut a byte stream into events.
    static void skipOne(QDataStream& aStream);
    // The length of the first whole event at the start of aBytes: 0 while the bytes end inside
    // it, -1 when they cannot be an event. Always what skipOne concludes on the same bytes, but
    // the common arguments (numbers, texts, bytes) are measured in place, without a stream.
    static qsizetype measureOne(QByteArrayView aBytes);

    static bool isEvent(const QEvent* aEvent);
    // The arguments' texts run together, for log lines.
    QString argsToString() const;
    // The table's name of a type, or an empty text for a value that is not in it.
    static QString typeName(int aType);

private:
    QList<QVariant> mArgs;
};

// QVariant values of the enumeration stream as a 16-bit signed value (not the event's byte form).
TL_HOST_EXPORT QDataStream& operator<<(QDataStream& aStream, Event::Type aType);
TL_HOST_EXPORT QDataStream& operator>>(QDataStream& aStream, Event::Type& aType);

} // namespace Tl
