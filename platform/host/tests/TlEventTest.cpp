// The event's byte form against bytes written by hand from the format, its parser on short and
// damaged input, and the small helpers of the type table.
#include "host/TlEvent.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDebug>

namespace {

// Two digits make one byte, so "00000bbe" gives the four bytes of 3006 with the highest byte
// first.
QByteArray hex(const char* aHex)
{
    return QByteArray::fromHex(aHex);
}

// "chat" as a QVariant holding a QString: type 10, not null, 8 bytes of UTF-16BE.
const char* kChatVariant = "0000000a00"
                           "00000008"
                           "0063006800610074";

// The layout is a 32-bit type, a 32-bit argument count, then for each argument a 32-bit variant
// type, a null flag of one byte and the value. Because the expected bytes are literals, a changed
// stream version or field order fails here, while a mere round trip could still pass.
TEST(TlEvent, HeartbeatBytesMatchTheFormatWrittenByHand)
{
    const Tl::Event event(Tl::Event::Heartbeat,
                          {QStringLiteral("chat"), QVariant::fromValue<qint64>(0x0102030405060708)});
    const QByteArray expected = hex("00000bbe") + hex("00000002") + hex(kChatVariant) +
                                // qint64: type 4 (LongLong), not null, eight bytes big-endian
                                hex("0000000400") + hex("0102030405060708");
    EXPECT_EQ(event.toByteArray().toHex(), expected.toHex());

    // The caller owns the event that fromByteArray returns, hence the unique_ptr around each
    // result.
    std::unique_ptr<Tl::Event> parsed(Tl::Event::fromByteArray(expected));
    EXPECT_EQ(parsed->type(), 3006);
    // An assertion rather than an expectation, because at(0) and at(1) below need two arguments.
    ASSERT_EQ(parsed->args().size(), 2);
    EXPECT_EQ(parsed->args().at(0), QVariant(QStringLiteral("chat")));
    EXPECT_EQ(parsed->args().at(1).toLongLong(), 0x0102030405060708);
    // toLongLong would also convert other number types, so the stored type is checked on its own.
    EXPECT_EQ(parsed->args().at(1).metaType(), QMetaType::fromType<qint64>());
}

TEST(TlEvent, InitializedBytesMatchTheFormatWrittenByHand)
{
    const Tl::Event event(Tl::Event::Initialized, {QStringLiteral("chat")});
    EXPECT_EQ(event.toByteArray().toHex(), (hex("00000bbb") + hex("00000001") + hex(kChatVariant)).toHex());
    // Without arguments an event is still eight bytes: 1002 as 000003ea, then a count of zero.
    EXPECT_EQ(Tl::Event(Tl::Event::Show, {}).toByteArray().toHex(), QByteArray("000003ea00000000"));
}

TEST(TlEvent, RoundTripsKeepTypeAndArguments)
{
    // The byte array needs its explicit length 3, since it begins with a zero byte that would
    // otherwise end it. The 70000 characters take 140000 bytes in UTF-16, more than a 16-bit
    // length could hold.
    const QList<QList<QVariant>> cases = {
        {},
        {QStringLiteral("conf"), QStringLiteral("-q"), QStringLiteral("a1b2c3")},
        {QVariant(), QString(), QByteArray("\0\1\2", 3), 42, 2.5, true, QChar(u'x'), qint64(-7), quint64(7)},
        {QString(70000, QLatin1Char('z'))},
    };
    for (const auto& args : cases) {
        const Tl::Event event(Tl::Event::RunningConf, args);
        // Starts out as a failure, so Ok can only come from the parser having written it.
        QDataStream::Status status = QDataStream::ReadCorruptData;
        std::unique_ptr<Tl::Event> back(Tl::Event::fromByteArray(event.toByteArray(), &status));
        EXPECT_EQ(status, QDataStream::Ok);
        EXPECT_EQ(back->type(), event.type());
        EXPECT_EQ(back->args(), args);
        std::unique_ptr<Tl::Event> copy(event.clone());
        EXPECT_EQ(copy->type(), event.type());
        EXPECT_EQ(copy->args(), args);
    }
}

// The parser returns an event even for bad input. The type survives once its four bytes were read
// and is 0 otherwise; the arguments are dropped as a whole, and the status tells input that ended
// early from input that is wrong.
TEST(TlEvent, ShortAndDamagedInputGiveAnEventWithoutArguments)
{
    const QByteArray whole = Tl::Event(Tl::Event::Finished, {QStringLiteral("conf")}).toByteArray();
    struct Case
    {
        const char* name;
        QByteArray data;
        int type;
        QDataStream::Status status;
    };
    QByteArray oddLength = whole;
    // Eight bytes of type and count, five of variant type and null flag, then three high bytes of
    // the length put its lowest byte at index 16. The length of "conf" goes from 8 to 7, which
    // UTF-16 cannot have.
    oddLength[8 + 5 + 3] = 7; // the string's byte length made odd
    // A user type by a name nobody registered.
    const QByteArray unknownType =
        hex("000007d300000001") + hex("0001000000") + hex("0000000b") + QByteArray("NoSuchType") + hex("00");
    // A count of 0xfffffffd is still an ordinary 32-bit number and fails only when the arguments
    // run out; 0xfffffffe announces a 64-bit count and is refused as corrupt. In the unknown type,
    // the name length 0x0b is the ten letters plus the closing zero.
    const std::vector<Case> cases = {
        {"empty", {}, 0, QDataStream::ReadPastEnd},
        {"two bytes", hex("0bbe"), 0, QDataStream::ReadPastEnd},
        {"type only", hex("000007d3"), 2003, QDataStream::ReadPastEnd},
        {"truncated argument", whole.left(whole.size() - 1), 2003, QDataStream::ReadPastEnd},
        {"count without arguments", hex("000007d300000003"), 2003, QDataStream::ReadPastEnd},
        {"four billion arguments claimed", hex("000007d3fffffffd"), 2003, QDataStream::ReadPastEnd},
        {"sixty-four-bit count", hex("000007d3fffffffe0000000000000001"), 2003, QDataStream::ReadCorruptData},
        {"odd string length", oddLength, 2003, QDataStream::ReadCorruptData},
        {"unknown variant type", unknownType, 2003, QDataStream::ReadCorruptData},
        // A string list claiming 0x0ffffffc elements: refused before Qt would reserve for them.
        {"claimed huge list", hex("000007d300000001") + hex("0000000b00") + hex("0ffffffc"), 2003,
         QDataStream::ReadCorruptData},
        // Found by the fuzzer: a list nested in a variant with a count of billions.
        {"fuzzer: nested list", QByteArray::fromBase64("AF9fXwALvgAAAAIAAQAAAAn//AAAEAAAAAAAAABgCA=="),
         0x5f5f, QDataStream::ReadCorruptData},
    };
    // Containers are no event argument: a list's claimed count alone would be reserved.
    for (const QVariant& container :
         {QVariant(QStringList{QStringLiteral("x")}), QVariant(QVariantList{1, 2}),
          QVariant(QVariantMap{{QStringLiteral("k"), 1}})}) {
        // Writing a container works, reading it back does not. The sound "conf" in front of it is
        // lost too, since one refused argument empties the whole list.
        std::unique_ptr<Tl::Event> event(Tl::Event::fromByteArray(
            Tl::Event(Tl::Event::Finished, {QStringLiteral("conf"), container}).toByteArray(), nullptr));
        EXPECT_TRUE(event->args().isEmpty());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as Ok, the opposite of the round-trip test, so each expected failure must be
        // reported by the parser.
        QDataStream::Status status = QDataStream::Ok;
        std::unique_ptr<Tl::Event> event(Tl::Event::fromByteArray(c.data, &status));
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->type(), c.type);
        EXPECT_TRUE(event->args().isEmpty());
        EXPECT_EQ(status, c.status);
        // The status argument is optional, and leaving it out must not change the type.
        std::unique_ptr<Tl::Event> plain(Tl::Event::fromByteArray(c.data));
        EXPECT_EQ(plain->type(), c.type);
    }
    // Empty input gives type 0, which lies outside the range isEvent accepts.
    std::unique_ptr<Tl::Event> empty(Tl::Event::fromByteArray({}));
    EXPECT_FALSE(Tl::Event::isEvent(empty.get()));
}

TEST(TlEvent, IsEventCoversTheTableRange)
{
    // 1001 and 4001 are the inclusive limits, with 1000 and 4002 just outside them.
    const std::vector<std::pair<int, bool>> cases = {
        {1000, false}, {1001, true}, {2500, true}, {4001, true}, {4002, false}};
    for (const auto& [type, expected] : cases) {
        // These are plain QEvent objects, so a true answer rests on the type number alone and does
        // not prove that the object is a Tl::Event.
        const QEvent event(static_cast<QEvent::Type>(type));
        EXPECT_EQ(Tl::Event::isEvent(&event), expected) << type;
    }
    EXPECT_FALSE(Tl::Event::isEvent(nullptr));
}

TEST(TlEvent, TypeNamesAndArgumentTexts)
{
    EXPECT_EQ(Tl::Event::typeName(2003), QStringLiteral("Finished"));
    EXPECT_EQ(Tl::Event::typeName(4001), QStringLiteral("None"));
    EXPECT_EQ(Tl::Event::typeName(1500), QString());
    // Counting over 0 to 4999 notices a name gained or lost, also outside 1001 to 4001. A new
    // named type has to raise the 18.
    int named = 0;
    for (int type = 0; type < 5000; ++type)
        named += Tl::Event::typeName(type).isEmpty() ? 0 : 1;
    EXPECT_EQ(named, 18);

    EXPECT_EQ(Tl::Event(Tl::Event::Start, {}).argsToString(), QString());
    EXPECT_EQ(Tl::Event(Tl::Event::Start, {QStringLiteral("conf")}).argsToString(), QStringLiteral("conf"));
    // The texts are joined without a separator, "conf", "-q" and 7 becoming "conf-q7", so the
    // result cannot be split back into arguments.
    EXPECT_EQ(Tl::Event(Tl::Event::Start, {QStringLiteral("conf"), QStringLiteral("-q"), 7}).argsToString(),
              QStringLiteral("conf-q7"));
}

TEST(TlEvent, TheEnumerationStreamsAsSixteenBitsAndPrintsItsName)
{
    QByteArray data;
    {
        QDataStream out(&data, QIODevice::WriteOnly);
        out << Tl::Event::Heartbeat << Tl::Event::None;
    }
    // Two bytes per value: 3006 is 0bbe and 4001 is 0fa1. The event header differs, it writes the
    // type in four bytes.
    EXPECT_EQ(data.toHex(), QByteArray("0bbe0fa1"));
    QDataStream in(data);
    // Both start with a value that is not in the stream, so a read that does nothing is noticed.
    Tl::Event::Type first = Tl::Event::Test;
    Tl::Event::Type second = Tl::Event::Test;
    in >> first >> second;
    EXPECT_EQ(first, Tl::Event::Heartbeat);
    EXPECT_EQ(second, Tl::Event::None);

    // A QVariant streams a user type by its name, so this exact spelling is part of the byte form,
    // and lookup by name must find it for reading to work.
    EXPECT_EQ(QMetaType::fromType<Tl::Event::Type>().name(), QByteArray("Tl::Event::Type"));
    EXPECT_TRUE(QMetaType::fromName("Tl::Event::Type").isValid());
    // A QVariant of the enumeration goes through the same operators.
    const Tl::Event event(Tl::Event::Test, {QVariant::fromValue(Tl::Event::RunningConf)});
    std::unique_ptr<Tl::Event> back(Tl::Event::fromByteArray(event.toByteArray()));
    ASSERT_EQ(back->args().size(), 1);
    EXPECT_EQ(back->args().at(0).value<Tl::Event::Type>(), Tl::Event::RunningConf);
    // The value closes the event as the 16-bit 0bbf, which is 3007.
    EXPECT_TRUE(event.toByteArray().endsWith(QByteArray::fromHex("0bbf")));

    QString printed;
    QDebug(&printed) << Tl::Event::StartFailed;
    // QDebug may put more around the name, such as a space behind it, so only the name is looked
    // for.
    EXPECT_TRUE(printed.contains(QStringLiteral("StartFailed"))) << printed.toStdString();
}

// What the stream concludes about the first event of aBytes: its length, 0 while incomplete, -1
// when damaged; the in-place measure must always say the same.
qsizetype streamMeasure(const QByteArray& aBytes)
{
    QDataStream stream(aBytes);
    stream.startTransaction();
    Tl::Event::skipOne(stream);
    // This has to come before the commit: commitTransaction is false for both kinds of failure,
    // and incomplete input would otherwise count as damaged.
    if (stream.status() == QDataStream::ReadPastEnd)
        return 0;
    if (!stream.commitTransaction())
        return -1;
    // The stream began at position 0, so the position after one event is its length; bytes of a
    // following event stay unread.
    return stream.device()->pos();
}

TEST(TlEvent, MeasuringInPlaceAgreesWithTheStreamOnEveryPrefix)
{
    QByteArray oddText = Tl::Event(Tl::Event::Finished, {QStringLiteral("conf")}).toByteArray();
    oddText[8 + 5 + 3] = 7;
    const QByteArray nextEvent = Tl::Event(Tl::Event::Heartbeat, {QStringLiteral("chat")}).toByteArray();
    // Null and empty texts differ in the bytes: a null QString has the length 0xffffffff and
    // nothing behind it, an empty one the length 0. The last case claims 0x7ffffffe bytes, an even
    // number, so the check for odd lengths does not catch it.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"no arguments", Tl::Event(Tl::Event::Test, {}).toByteArray()},
        {"numbers and truth values",
         Tl::Event(Tl::Event::Heartbeat,
                   {true, 7, 7u, qint64(-5), quint64(5), 2.5, QVariant::fromValue<short>(3),
                    QVariant::fromValue<ushort>(4), QVariant::fromValue<char>('c'),
                    QVariant::fromValue<signed char>(-1), QVariant::fromValue<uchar>(200), QChar(u'x')})
             .toByteArray()},
        {"texts and bytes, empty and null",
         Tl::Event(Tl::Event::Start, {QStringLiteral("conf"), QString(), QStringLiteral(""), QByteArray("ab"),
                                      QByteArray(), QByteArray("")})
             .toByteArray()},
        {"an invalid variant", Tl::Event(Tl::Event::Start, {QVariant(), 1}).toByteArray()},
        // Kinds the stream measures: a float and the enumeration as a user type.
        {"float", Tl::Event(Tl::Event::Start, {1.5f}).toByteArray()},
        {"enumeration",
         Tl::Event(Tl::Event::Test, {QVariant::fromValue(Tl::Event::RunningConf)}).toByteArray()},
        {"odd text length", oddText},
        {"sixty-four-bit count", hex("000007d3fffffffe0000000000000001")},
        {"a list", Tl::Event(Tl::Event::Start, {QStringList{QStringLiteral("x")}}).toByteArray()},
        {"text claiming more than it holds", hex("000007d300000001") + hex("0000000a00") + hex("7ffffffe")},
    };
    // For a sound event of n bytes, the prefixes from 0 to n - 1 give 0 and the whole gives n. For
    // a damaged one both measures must turn to -1 at the same byte.
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // Every prefix, the whole, and the whole with the next event behind it.
        for (qsizetype size = 0; size <= bytes.size(); ++size)
            EXPECT_EQ(Tl::Event::measureOne(QByteArrayView(bytes).first(size)),
                      streamMeasure(bytes.left(size)))
                << "prefix of " << size;
        // With a second event behind the first, the answer must still concern the first alone.
        const QByteArray two = bytes + nextEvent;
        EXPECT_EQ(Tl::Event::measureOne(two), streamMeasure(two));
    }
    // Sound events measure their own length whatever follows them.
    const QByteArray heartbeat =
        Tl::Event(Tl::Event::Heartbeat, {QStringLiteral("conf"), qint64(100001)}).toByteArray();
    // The comparisons above would also pass if both measures were wrong in the same way, so the
    // three outcomes, length, -1 and 0, are pinned here directly.
    EXPECT_EQ(Tl::Event::measureOne(heartbeat + nextEvent), heartbeat.size());
    EXPECT_EQ(Tl::Event::measureOne(oddText), -1);
    EXPECT_EQ(Tl::Event::measureOne(heartbeat.left(heartbeat.size() - 1)), 0);
}

} // namespace
