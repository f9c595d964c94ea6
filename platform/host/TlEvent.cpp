#include "host/TlEvent.h"

#include <QHash>
#include <QIODevice>
#include <QtEndian>

namespace Tl {

namespace {

const QHash<int, QString>& typeNames()
{
    static const QHash<int, QString> names = {
        {Event::Test, QStringLiteral("Test")},
        {Event::Show, QStringLiteral("Show")},
        {Event::SaveWindow, QStringLiteral("SaveWindow")},
        {Event::Restart, QStringLiteral("Restart")},
        {Event::Stop, QStringLiteral("Stop")},
        {Event::Stopped, QStringLiteral("Stopped")},
        {Event::IntraTest, QStringLiteral("IntraTest")},
        {Event::Start, QStringLiteral("Start")},
        {Event::Finished, QStringLiteral("Finished")},
        {Event::InterTest, QStringLiteral("InterTest")},
        {Event::Started, QStringLiteral("Started")},
        {Event::Initialized, QStringLiteral("Initialized")},
        {Event::StartFailed, QStringLiteral("StartFailed")},
        {Event::HeartbeatRequest, QStringLiteral("HeartbeatRequest")},
        {Event::Heartbeat, QStringLiteral("Heartbeat")},
        {Event::RunningConf, QStringLiteral("RunningConf")},
        {Event::Duplicated, QStringLiteral("Duplicated")},
        {Event::None, QStringLiteral("None")},
    };
    return names;
}

// Built when the library loads, like the name table: QVariant values of the enumeration then
// stream and print by name in every process that carries the library.
const int kTypeMetaTypeId = [] {
    (void)typeNames();
    return qRegisterMetaType<Event::Type>();
}();

// The kinds of value an event's arguments hold: texts, bytes, numbers, truth values and the
// type enumeration. Containers are refused: Qt reserves room for the element count a stream
// claims before it reads a single element, and nested lists recurse without bound, so a few
// bytes from a local process could exhaust the host's memory or stack.
bool isArgumentType(int aTypeId)
{
    switch (aTypeId) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::QChar:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return true;
    default:
        return aTypeId == kTypeMetaTypeId;
    }
}

// One argument in QVariant's stream form (type id, null flag, for a user type its name, then the
// value), read only for the kinds above.
void readArgument(QDataStream& aStream, QVariant& aValue)
{
    quint32 typeId = 0;
    qint8 isNull = 0;
    aStream >> typeId >> isNull;
    if (aStream.status() != QDataStream::Ok)
        return;
    if (typeId == QMetaType::UnknownType) {
        // An invalid variant: the type and the flag alone.
        aValue = QVariant();
        return;
    }
    if (typeId == QMetaType::User) {
        QByteArray name;
        aStream >> name;
        if (name.endsWith('\0'))
            name.chop(1);
        typeId = static_cast<quint32>(QMetaType::fromName(name).id());
        if (aStream.status() != QDataStream::Ok)
            return;
    }
    if (!isArgumentType(static_cast<int>(typeId))) {
        aStream.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    const QMetaType type(static_cast<int>(typeId));
    QVariant value(type);
    if (!type.load(aStream, value.data())) {
        aStream.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    aValue = std::move(value);
}

// Reads the type and the arguments. The count is not trusted for a reservation (a peer could
// claim four billion arguments in four bytes): the arguments are read one by one, so the memory
// used grows only with the bytes that actually arrived.
void readEvent(QDataStream& aStream, qint32& aType, QList<QVariant>* aArgs)
{
    aStream >> aType;
    quint32 count = 0;
    aStream >> count;
    if (aStream.status() != QDataStream::Ok)
        return;
    // Qt writes larger lists with an escape value and a 64-bit count; no event carries one.
    if (count >= 0xfffffffeu) {
        aStream.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    for (quint32 i = 0; i < count; ++i) {
        QVariant value;
        readArgument(aStream, value);
        if (aStream.status() != QDataStream::Ok)
            return;
        if (aArgs)
            aArgs->append(std::move(value));
    }
}

} // namespace

Event::Event(int aType, QList<QVariant> aArgs)
    // QEvent keeps 16 bits of a type; a damaged stream's wider value keeps its low half.
    : QEvent(static_cast<QEvent::Type>(static_cast<quint16>(aType))), mArgs(std::move(aArgs))
{
    (void)kTypeMetaTypeId;
}

Event::~Event() = default;

Event* Event::clone() const
{
    return new Event(type(), mArgs);
}

QByteArray Event::toByteArray() const
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream << static_cast<qint32>(static_cast<quint16>(type()));
    stream << static_cast<quint32>(mArgs.size());
    if (stream.status() == QDataStream::Ok) {
        for (const QVariant& arg : mArgs)
            stream << arg;
    }
    return data;
}

Event* Event::fromByteArray(const QByteArray& aData)
{
    return fromByteArray(aData, nullptr);
}

Event* Event::fromByteArray(const QByteArray& aData, QDataStream::Status* aStatus)
{
    QDataStream stream(aData);
    qint32 type = 0;
    QList<QVariant> args;
    readEvent(stream, type, &args);
    if (stream.status() != QDataStream::Ok)
        args.clear();
    if (aStatus)
        *aStatus = stream.status();
    return new Event(type, std::move(args));
}

void Event::skipOne(QDataStream& aStream)
{
    qint32 type = 0;
    readEvent(aStream, type, nullptr);
}

namespace {

// The in-place measure: the event's length when every argument is of a kind measured here and
// the bytes hold it whole; 0 otherwise (the stream then decides). Fields are big-endian; every
// length is checked against what is left before it is used.
qsizetype measureInPlace(QByteArrayView aBytes)
{
    const auto* const data = reinterpret_cast<const uchar*>(aBytes.data());
    const qsizetype size = aBytes.size();
    if (size < 8)
        return 0;
    const quint32 count = qFromBigEndian<quint32>(data + 4);
    if (count >= 0xfffffffeu)
        return 0;
    qsizetype used = 8;
    for (quint32 i = 0; i < count; ++i) {
        // A variant's type id and null flag, then its value.
        if (size - used < 5)
            return 0;
        const quint32 typeId = qFromBigEndian<quint32>(data + used);
        used += 5;
        qsizetype length = 0;
        switch (typeId) {
        case QMetaType::UnknownType:
            continue;
        case QMetaType::Bool:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            length = 1;
            break;
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::QChar:
            length = 2;
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
            length = 4;
            break;
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            length = 8;
            break;
        case QMetaType::QString:
        case QMetaType::QByteArray: {
            if (size - used < 4)
                return 0;
            const quint32 bytes = qFromBigEndian<quint32>(data + used);
            used += 4;
            if (bytes == 0xffffffffu) // a null text or array
                continue;
            // Odd text lengths and the wide-length escape are left to the stream's own judgement.
            if (bytes >= 0xfffffffeu || (typeId == QMetaType::QString && (bytes & 1u)))
                return 0;
            length = static_cast<qsizetype>(bytes);
            break;
        }
        default:
            return 0;
        }
        if (size - used < length)
            return 0;
        used += length;
    }
    return used;
}

} // namespace

qsizetype Event::measureOne(QByteArrayView aBytes)
{
    if (const qsizetype length = measureInPlace(aBytes))
        return length;
    // Everything else (a short or damaged event, the rarer kinds) through the stream, which
    // reads the bytes where they lie.
    const QByteArray bytes = QByteArray::fromRawData(aBytes.data(), aBytes.size());
    QDataStream stream(bytes);
    stream.startTransaction();
    skipOne(stream);
    if (stream.status() == QDataStream::ReadPastEnd)
        return 0;
    if (!stream.commitTransaction())
        return -1;
    return stream.device()->pos();
}

bool Event::isEvent(const QEvent* aEvent)
{
    if (!aEvent)
        return false;
    const int type = aEvent->type();
    return type >= Test && type <= None;
}

QString Event::argsToString() const
{
    QString text;
    for (const QVariant& arg : mArgs)
        text += arg.toString();
    return text;
}

QString Event::typeName(int aType)
{
    return typeNames().value(aType);
}

QDataStream& operator<<(QDataStream& aStream, Event::Type aType)
{
    return aStream << static_cast<qint16>(aType);
}

QDataStream& operator>>(QDataStream& aStream, Event::Type& aType)
{
    qint16 value = 0;
    aStream >> value;
    aType = static_cast<Event::Type>(static_cast<quint16>(value));
    return aStream;
}

} // namespace Tl
