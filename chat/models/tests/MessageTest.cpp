// The message item: construction per kind, moments read as UTC and shown in the test's zone
// (two hours east), the setters' change rules and the answered message's preview.
#include "models/Message.h"

#include "models/ZevUtility.h"

#include "ItemsTestSupport.h"

#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

// The constructor arguments that the tests vary; build fills in the rest with constants. The
// defaults make an incoming plain text with no flag bits set, and parentSn -1 means that it
// answers no message.
struct Fields
{
    int sn = 5;
    int kind = 0;
    QString msg = QStringLiteral("hi");
    int parentSn = -1;
    int flagBits = 0;
    qint64 fileSize = 0;
    QString timeSend = QStringLiteral("2024-05-01T10:00:00.000");
    bool outgoing = false;
    QString parentMsg;
    QString parentPath;
    QString parentUser;
    int parentKind = 0;
};

// The arguments go in by position and many neighbours share a type, so a swapped pair would still
// compile. AvatarAndDefaults relies on the ids 7 and 1 for the avatar colour and dst().
std::shared_ptr<Message> build(const Fields& f)
{
    return std::make_shared<Message>(
        f.sn, f.kind, f.msg, QStringLiteral("tag-1"), f.parentSn, 42, 7, 1, f.flagBits, false,
        QStringLiteral("a.jpg"), f.fileSize, QStringLiteral("2024-05-01"), QStringLiteral("uid-9"),
        QStringLiteral("BEGIN:VCARD"), QStringLiteral("me"), f.timeSend, f.outgoing, true,
        QStringLiteral("Ada Lovelace"), QStringLiteral("45.1"), QStringLiteral("9.2"), f.parentMsg,
        f.parentPath, f.parentUser, f.parentKind, 3);
}

struct KindCase
{
    int kind;
    bool outgoing;
    const char* msg;
    const char* msgConverted;
    bool contentLoading;
    const char* role;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KindCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const KindCase& aCase, std::ostream* aOut)
{
    *aOut << "kind " << aCase.kind << (aCase.outgoing ? " out" : " in");
}

class MessageKinds : public ::testing::TestWithParam<KindCase>
{
};

TEST_P(MessageKinds, DisplayedTextLoadingAndDelegateKey)
{
    const KindCase& c = GetParam();
    Fields f;
    f.kind = c.kind;
    f.outgoing = c.outgoing;
    f.msg = QString::fromUtf8(c.msg);
    const auto m = build(f);
    // The displayed text is derived and must not replace the raw one: for kind 0 the escaped form
    // comes from msgConverted(), while msg() still returns what was passed in.
    EXPECT_EQ(m->msgConverted(), QString::fromUtf8(c.msgConverted));
    EXPECT_EQ(m->contentLoading(), c.contentLoading);
    EXPECT_EQ(m->role(), QString::fromUtf8(c.role));
    EXPECT_EQ(m->msg(), QString::fromUtf8(c.msg));
}

// In these rows only kind 0 gives a displayed text. Kinds 0 to 4 and 6 start as loading, the
// others do not. The role is the kind plus its direction up to kind 7; 20, 23 and 26 share the
// role 20, and 50 stands without a direction.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MessageKinds,
    ::testing::Values(
        // Text from peers is escaped; CR and LF each become a break.
        KindCase{0, false, "a<b\r\nc & \"d\"", "a&lt;b<br><br>c &amp; &quot;d&quot;", true, "0in"},
        KindCase{0, true, "line\nnext", "line<br>next", true, "0out"},
        KindCase{1, false, "caption", "", true, "1in"}, KindCase{2, true, "", "", true, "2out"},
        KindCase{3, true, "", "", true, "3out"}, KindCase{4, false, "f.pdf", "", true, "4in"},
        KindCase{5, false, "📌 Position", "", false, "5in"}, KindCase{6, true, "", "", true, "6out"},
        KindCase{7, false, "", "", false, "7in"}, KindCase{20, true, "x", "", false, "20"},
        KindCase{23, false, "x", "", false, "20"}, KindCase{26, false, "x", "", false, "20"},
        KindCase{50, true, "", "", false, "50"}));

TEST(MessageItem, SendTimeWithoutZoneIsUtcShownInLocalTime)
{
    // A T or a space between date and time, and a trailing Z or none, must all give the same
    // moment: 10:00 UTC, which is 12:00 in the test's zone.
    for (const QString& text :
         {QStringLiteral("2024-05-01T10:00:00.000"), QStringLiteral("2024-05-01 10:00:00.000"),
          QStringLiteral("2024-05-01T10:00:00.000Z")}) {
        Fields f;
        f.timeSend = text;
        const auto m = build(f);
        EXPECT_EQ(m->time(), "12:00") << text.toStdString();
        EXPECT_EQ(m->date(), "01 MAY 2024") << text.toStdString();
        EXPECT_EQ(m->timeSend(), QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC)) << text.toStdString();
        EXPECT_EQ(m->dateTimeText(), "2024-05-01 10:00:00.000") << text.toStdString();
    }
    // Late in the UTC evening is the next local day.
    Fields late;
    // 23:30 UTC plus two hours is 01:30 on 2 May, so the date has to be taken after the conversion
    // to local time.
    late.timeSend = QStringLiteral("2024-05-01T23:30:00.000");
    EXPECT_EQ(build(late)->date(), "02 MAY 2024");
    EXPECT_EQ(build(late)->time(), "01:30");

    Fields bad;
    bad.timeSend = QStringLiteral("yesterday");
    const auto m = build(bad);
    EXPECT_TRUE(m->time().isEmpty());
    EXPECT_TRUE(m->dateTimeText().isEmpty());
}

TEST(MessageItem, DeliveryAndReadMoments)
{
    const auto m = build(Fields{});
    EXPECT_TRUE(m->timeDelivText().isEmpty());
    QSignalSpy deliv(m.get(), &Message::timeDelivChanged);
    QSignalSpy read(m.get(), &Message::timeReadChanged);
    m->setTimeDeliv(QString());
    m->setTimeDeliv(QStringLiteral("2024-05-01 10:00:01.500"));
    m->setTimeDeliv(QStringLiteral("2024-05-01T10:00:01.500Z")); // the same instant
    // Only the second of the three calls changes the moment: the first sets nothing over nothing,
    // and the setter compares instants, not spellings.
    EXPECT_EQ(deliv.count(), 1);
    EXPECT_EQ(m->timeDelivText(), "2024-05-01 10:00:01.500");
    m->setTimeRead(QStringLiteral("2024-05-01T10:05:00"));
    EXPECT_EQ(read.count(), 1);
    EXPECT_EQ(m->timeReadText(), "2024-05-01 10:05:00.000");
    m->setTimeSend(QStringLiteral("2024-05-02T08:00:00.000"));
    EXPECT_EQ(m->dateTimeText(), "2024-05-02 08:00:00.000");
}

TEST(MessageItem, DeliveryMarkAndUpdateFlag)
{
    Fields f;
    f.flagBits = 1;
    const auto m = build(f);
    // flag() is a mark derived from the bits, not the bits themselves: bit 1 alone gives the mark
    // 4, 1 | 2 gives 3, and 15 gives 0.
    EXPECT_EQ(m->flag(), 4);
    QSignalSpy spy(m.get(), &Message::flagChanged);

    m->updateFlag(1); // the current bits: nothing
    EXPECT_EQ(spy.count(), 0);
    // New bits are added to the old ones, so 1 | 2 is 3; passing 2 does not clear bit 1.
    m->updateFlag(2);
    EXPECT_EQ(m->flagBits(), 3);
    EXPECT_EQ(m->flag(), 3);
    EXPECT_EQ(spy.count(), 1);
    // A subset of the bits still re-derives and announces, bits unchanged.
    m->updateFlag(1);
    EXPECT_EQ(m->flagBits(), 3);
    EXPECT_EQ(m->flag(), 3);
    EXPECT_EQ(spy.count(), 2);
    m->updateFlag(4 | 8);
    EXPECT_EQ(m->flagBits(), 15);
    EXPECT_EQ(m->flag(), 0);
}

TEST(MessageItem, SettersAnnounceOnlyChanges)
{
    const auto m = build(Fields{});

    QSignalSpy progress(m.get(), &Message::transferProgressChanged);
    m->setTransferProgress(50.0);
    // qFuzzyCompare scales the difference by 1e12: 1e-13 becomes 0.1, which is below 50, so the
    // values count as equal although they differ as doubles.
    m->setTransferProgress(50.0 + 1e-13); // within qFuzzyCompare
    EXPECT_EQ(progress.count(), 1);
    m->setTransferProgress(50.5);
    EXPECT_EQ(progress.count(), 2);

    QSignalSpy wave(m.get(), &Message::waveformChanged);
    m->setWaveform({0.1f, 0.5f});
    m->setWaveform({0.1f, 0.5f});
    EXPECT_EQ(wave.count(), 1);
    m->setWaveform({0.1f, 0.6f});
    m->setWaveform({0.1f});
    EXPECT_EQ(wave.count(), 3);
    const QVariantList bars = m->property("waveform").toList();
    ASSERT_EQ(bars.size(), 1);
    EXPECT_FLOAT_EQ(bars[0].toFloat(), 0.1f);

    QSignalSpy path(m.get(), &Message::filePathChanged);
    // A file URL is turned into a local path before it is stored, so %20 becomes a space. That is
    // why the plain path set below counts as the same value.
    m->setFilePath(QStringLiteral("file:///tmp/chat/a%20b.jpg"));
    EXPECT_EQ(m->filePath(), "/tmp/chat/a b.jpg");
    EXPECT_EQ(m->filePathUrl(), QUrl::fromLocalFile(QStringLiteral("/tmp/chat/a b.jpg")).toString());
    m->setFilePath(QStringLiteral("/tmp/chat/a b.jpg")); // the same path, as a path
    EXPECT_EQ(path.count(), 1);

    QSignalSpy thumb(m.get(), &Message::fileThumbChanged);
    QSignalSpy thumbExists(m.get(), &Message::fileThumbExistsChanged);
    m->setFileThumb(false, QStringLiteral("/tmp/chat/thumb_a.jpg"));
    EXPECT_TRUE(m->fileThumbExists());
    EXPECT_EQ(m->fileThumb(), "file:///tmp/chat/thumb_a.jpg");
    // Unlike setFilePath, this setter announces the same path again, so both counters reach 2.
    m->setFileThumb(false, QStringLiteral("/tmp/chat/thumb_a.jpg"));
    EXPECT_EQ(thumb.count(), 2);
    EXPECT_EQ(thumbExists.count(), 2);

    QSignalSpy state(m.get(), &Message::fileStateChanged);
    m->setFileState(Message::Downloading);
    m->setFileState(Message::Downloading);
    EXPECT_EQ(state.count(), 1);

    QSignalSpy link(m.get(), &Message::linkWebPreviewChanged);
    m->setWebPreview("https://example.org", "T", "D", "https://example.org/i.png");
    m->setWebPreview("https://example.org", "T", "D", "https://example.org/i.png");
    EXPECT_EQ(link.count(), 2);
    EXPECT_EQ(m->imageUrlWebPreview(), "https://example.org/i.png");

    // The raw text and the card image change without a signal of their own: the message list
    // announces them.
    QSignalSpy msg(m.get(), &Message::msgChanged);
    QSignalSpy vcfImage(m.get(), &Message::vcfImageChanged);
    m->setMsg(QStringLiteral("edited"));
    EXPECT_EQ(m->msg(), "edited");
    EXPECT_EQ(msg.count(), 0);
    EXPECT_EQ(vcfImage.count(), 0);

    QSignalSpy loading(m.get(), &Message::contentLoadingChanged);
    // A text starts as loading, so the first false is a change and the second is not.
    m->setContentLoading(false);
    m->setContentLoading(false);
    EXPECT_EQ(loading.count(), 1);
}

TEST(MessageItem, SetKindAndSnKeepTheirRules)
{
    const auto m = build(Fields{});
    // An item constructed with kind 23 has the role 20, as the table of kinds shows, while
    // setKind(23) gives 23in: the role depends on how the kind was set.
    m->setKind(23);
    // Later kind changes always give the kind with its direction.
    EXPECT_EQ(m->role(), "23in");
    QSignalSpy sn(m.get(), &Message::snChanged);
    m->setSn(5);
    m->setSn(77);
    EXPECT_EQ(sn.count(), 1);
    EXPECT_EQ(m->sn(), 77);
}

TEST(MessageItem, AnsweredMediaShowsItsKindsPreview)
{
    Fields picture;
    picture.parentSn = 3;
    picture.parentKind = 1;
    picture.parentMsg = QStringLiteral("whatever the picture carried");
    picture.parentPath = QStringLiteral("/tmp/p.jpg");
    picture.parentUser = QStringLiteral("Bob");
    const auto m = build(picture);
    // For an answered picture the label of its kind replaces the text that was passed in; kind 0
    // below keeps its text.
    EXPECT_EQ(m->parentMsg(), ZevUtility::getMessagePreviewForKind(1));
    EXPECT_FALSE(m->parentMsg().isEmpty());

    Fields text = picture;
    text.parentKind = 0;
    text.parentMsg = QStringLiteral("plain answer");
    EXPECT_EQ(build(text)->parentMsg(), "plain answer");

    // Another answered message keeps the fields; -1 forgets them.
    m->setParentSn(9);
    EXPECT_EQ(m->parentUser(), "Bob");
    m->setParentSn(-1);
    EXPECT_EQ(m->parentSn(), -1);
    EXPECT_TRUE(m->parentMsg().isEmpty());
    EXPECT_TRUE(m->parentPath().isEmpty());
    EXPECT_TRUE(m->parentUser().isEmpty());
}

TEST(MessageItem, SizesOfFiveGibibytesSurvive)
{
    Fields f;
    f.kind = 4;
    // The LL suffix makes the whole product 64-bit; as int it would overflow. The result,
    // 5368709120, is above 2^32, so a 32-bit step on the way would change it.
    f.fileSize = 5LL * 1024 * 1024 * 1024;
    const auto m = build(f);
    EXPECT_EQ(m->fileSize(), 5368709120LL);
    // This reads through the meta-object, as QML does, so the type declared for the property is
    // checked as well as the getter's.
    EXPECT_EQ(m->property("fileSize").toLongLong(), 5368709120LL);
}

TEST(MessageItem, AvatarAndDefaults)
{
    const auto m = build(Fields{});
    EXPECT_EQ(m->avatarUID(), ZevUtility::getInitials(QStringLiteral("Ada Lovelace")));
    EXPECT_EQ(m->avatarColor(), ZevUtility::getAvatarColor(7));
    EXPECT_EQ(m->dst(), 1);
    EXPECT_EQ(m->fileUID(), "uid-9");
    EXPECT_EQ(m->fileState(), Message::Missing);

    // A default item marks its ids, kind and size as unset with -1, whereas parentKind and flag
    // start at 0, which is also a value that a filled item can have.
    const Message empty;
    EXPECT_EQ(empty.sn(), -1);
    EXPECT_EQ(empty.peer(), -1);
    EXPECT_EQ(empty.kind(), -1);
    EXPECT_EQ(empty.fileSize(), -1);
    EXPECT_EQ(empty.parentKind(), 0);
    EXPECT_EQ(empty.flag(), 0);
    EXPECT_FALSE(empty.avatarColor().isValid());
    EXPECT_TRUE(empty.icon().isNull());
    EXPECT_TRUE(empty.filePathUrl().isEmpty());
}

} // namespace
