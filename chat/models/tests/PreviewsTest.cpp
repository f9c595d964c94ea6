// One-line previews and the texts of group events. The payloads are written by hand: member
// records "id$name$surname" with the names in Base64, separated by U+00A7.
#include "ModelsTestSupport.h"

#include "models/Contact.h"
#include "models/ZevUtility.h"

#include <optional>

namespace {

// Feeds message kinds and member payloads to ZevUtility and compares the resulting texts word for
// word. A payload is split at the section sign into member records, each record becomes a contact,
// and the event text is put together from the kind, the author, the viewing user and those
// contacts. Whether a line says "You", "you" or a name is decided by comparing IDs, so the
// constants below give the viewer, the author and the members fixed IDs that the tables rely on.
const QChar kSection(0x00A7);
constexpr int kOwner = 1;
constexpr int kAuthor = 5; // "Carol", another user
const QString kAuthorName = "Carol";
// The ID is equal to kOwner, and that makes this record "you" in the texts; the names stored in it
// never show up in an expected line.
const QString kYou = "1$WW91$TWU=";           // the owner: "You" "Me"
const QString kAlice = "2$QWxpY2U=$U21pdGg="; // "Alice" "Smith"
const QString kBob = "3$Qm9i$Sm9uZXM=";       // "Bob" "Jones"
// The ID is equal to kAuthor, so the record stands for the author acting on himself. The empty
// surname leaves the display name with a trailing blank, which is why some expected lines have two
// blanks after "Carol".
const QString kCarol = "5$Q2Fyb2w=$";         // the author, no surname

} // namespace

TEST(MessagePreview, EveryKind)
{
    struct Case
    {
        int kind;
        QString text;
        QString preview;
    };
    // Kinds 1, 2 and 4 show the given file name and fall back to a fixed word when it is empty.
    // Kinds 3, 5, 6 and 50 show the fixed word whatever the text is. For the others here, plain
    // text of kind 0 included, the preview is empty.
    const Case cases[] = {
        {0, "hello", ""},
        {1, "beach.jpg", QString::fromUtf8("📸 beach.jpg")},
        {1, "", QString::fromUtf8("📸 Picture")},
        {2, "clip.mp4", QString::fromUtf8("📽️ clip.mp4")},
        {2, "", QString::fromUtf8("📽️ Video")},
        {3, "voice.wav", QString::fromUtf8("🎙️ Audio")},
        {4, "paper.pdf", QString::fromUtf8("📑 paper.pdf")},
        {4, "", QString::fromUtf8("📑 File")},
        {5, "45.1,9.2", QString::fromUtf8("📌 Position")},
        {6, "card.vcf", QString::fromUtf8("👤 Contact")},
        {7, "x", ""},
        {10, "x", ""},
        {11, "x", ""},
        {27, "x", ""},
        {50, "", QString::fromUtf8("📞 Missed call")},
        {51, "x", ""},
        {-1, "x", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The flag must make no difference for any of these kinds, so each case runs with both
        // values.
        for (bool personal : {false, true})
            EXPECT_EQ(ZevUtility::getMessagePreview(c.kind, personal, "Carol", kAuthor, kOwner, c.text),
                      c.preview);
    }
    // With the kind alone there is no file name to show, so the fallback word appears. Kind 24
    // gives nothing here, since its text needs an author and members, as the full call below
    // shows.
    EXPECT_EQ(ZevUtility::getMessagePreviewForKind(1), QString::fromUtf8("📸 Picture"));
    EXPECT_EQ(ZevUtility::getMessagePreviewForKind(50), QString::fromUtf8("📞 Missed call"));
    EXPECT_EQ(ZevUtility::getMessagePreviewForKind(24), "");
    EXPECT_EQ(ZevUtility::getMessagePreviewForKind(0), "");
    EXPECT_EQ(ZevUtility::getMessagePreview(24, false, "Carol", kAuthor, kOwner, kAlice),
              "Carol created the group\nCarol added Alice Smith");
}

TEST(GroupEventText, OneLinePerColumnOfTheMemberTable)
{
    // Columns: author you / member other, you / you, other / you, other / the author, two others.
    struct Case
    {
        int kind;
        int author;
        QString member;
        // No value means that this combination produces no line, for example a user adding
        // himself.
        std::optional<QString> line;
    };
    // Five rows per kind, in the column order above. Kind 21 has a text in all five, because
    // removing oneself reads as leaving: "Carol left the group". Kinds 20, 22 and 23 have none
    // when the viewer acts on himself, and kind 20 has none for the author either.
    const Case cases[] = {
        {20, kOwner, kAlice, "You added Alice Smith"},
        {20, kOwner, kYou, std::nullopt},
        {20, kAuthor, kYou, "Carol added you"},
        {20, kAuthor, kCarol, std::nullopt},
        {20, kAuthor, kAlice, "Carol added Alice Smith"},
        {21, kOwner, kAlice, "You have removed Alice Smith"},
        {21, kOwner, kYou, "You have left the group"},
        {21, kAuthor, kYou, "Carol has removed you"},
        {21, kAuthor, kCarol, "Carol left the group"},
        {21, kAuthor, kAlice, "Carol has removed Alice Smith"},
        {22, kOwner, kAlice, "You've promoted Alice Smith as an administrator"},
        {22, kOwner, kYou, std::nullopt},
        {22, kAuthor, kYou, "Carol has promoted you to an administrator"},
        {22, kAuthor, kCarol, "Carol promoted Carol  as an administrator"},
        {22, kAuthor, kAlice, "Carol promoted Alice Smith as an administrator"},
        {23, kOwner, kAlice, "You have removed Alice Smith from the role of administrator"},
        {23, kOwner, kYou, std::nullopt},
        {23, kAuthor, kYou, "Carol removed you from the role of administrator"},
        {23, kAuthor, kCarol, "Carol removed Carol  from his role as administrator"},
        {23, kAuthor, kAlice, "Carol removed Alice Smith from his role as administrator"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " by " << c.author << ": " << c.member.toStdString());
        // A case without a line is expected as an empty string, so the caller can treat empty text
        // as nothing to show.
        EXPECT_EQ(ZevUtility::groupEventText(c.kind, kAuthorName, c.author, kOwner, c.member),
                  c.line.value_or(QString()));
    }
}

TEST(GroupEventText, HeadersAndMemberLinesTogether)
{
    // The viewer's own record comes first, so the next two checks show it once as "you" and once
    // left out.
    const QString youAndAlice = kYou + kSection + kAlice;
    EXPECT_EQ(ZevUtility::groupEventText(24, kAuthorName, kAuthor, kOwner, youAndAlice),
              "Carol created the group\nCarol added you\nCarol added Alice Smith");
    // The creator's own record gives no line and leaves no blank line behind: three records, but
    // only two lines after the header.
    EXPECT_EQ(
        ZevUtility::groupEventText(24, "Me", kOwner, kOwner, kYou + kSection + kAlice + kSection + kBob),
        "You created the group\nYou added Alice Smith\nYou added Bob Jones");
    // Kinds 25 and 26 are a header only; member records in the payload are ignored, and an empty
    // payload works as well.
    EXPECT_EQ(ZevUtility::groupEventText(25, kAuthorName, kAuthor, kOwner, youAndAlice),
              "Carol deleted the group");
    EXPECT_EQ(ZevUtility::groupEventText(25, "Me", kOwner, kOwner, ""), "You deleted the group");
    EXPECT_EQ(ZevUtility::groupEventText(26, kAuthorName, kAuthor, kOwner, youAndAlice),
              "Carol changed the group name");
    EXPECT_EQ(ZevUtility::groupEventText(26, "Me", kOwner, kOwner, youAndAlice),
              "You changed the group name");
    // Kind 21 has no header, just one line per record, joined by line breaks with none at the end.
    EXPECT_EQ(ZevUtility::groupEventText(21, kAuthorName, kAuthor, kOwner, kAlice + kSection + kBob),
              "Carol has removed Alice Smith\nCarol has removed Bob Jones");

    // -1 as the author or as the owner means that "you" cannot be told from the others, and the
    // text is empty for each group kind, headers included.
    for (int kind = 20; kind <= 26; ++kind) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(ZevUtility::groupEventText(kind, kAuthorName, -1, kOwner, youAndAlice), "");
        EXPECT_EQ(ZevUtility::groupEventText(kind, kAuthorName, kAuthor, -1, youAndAlice), "");
    }
}

TEST(GroupEventMembers, DecodedInPayloadOrder)
{
    // The middle record has a "/" in its Base64 and a letter outside ASCII, so it needs the
    // standard alphabet and UTF-8 decoding. Its ID 7 stands between 2 and 3 to show that the
    // result follows the payload and is not sorted.
    const QString payload = kAlice + kSection + "7$Wm/Dqw==$" + kSection + kBob;
    const auto members = ZevUtility::getContactsAffectedBySignalingMessage(payload, 20);
    ASSERT_EQ(members.size(), 3);
    EXPECT_EQ(members[0]->DBID(), 2);
    EXPECT_EQ(members[0]->name(), "Alice");
    EXPECT_EQ(members[0]->surname(), "Smith");
    EXPECT_EQ(members[0]->displayName(), "Alice Smith");
    EXPECT_EQ(members[1]->DBID(), 7);
    EXPECT_EQ(members[1]->displayName(), QString::fromUtf8("Zoë "));
    EXPECT_EQ(members[2]->DBID(), 3);

    // A known contact does not replace the new item.
    QHash<int, std::shared_ptr<Contact>> known;
    // Same ID as the record but other names, so the checks below can tell which source won: the
    // payload's "Alice", in a new object.
    known.insert(2, std::make_shared<Contact>(2, "Alicia", "S", "alice", 1, false, "", "", false, false, 0,
                                              "", "", ""));
    const auto again = ZevUtility::getContactsAffectedBySignalingMessage(kAlice, 22, known);
    ASSERT_EQ(again.size(), 1);
    EXPECT_NE(again[0], known.value(2));
    EXPECT_EQ(again[0]->name(), "Alice");

    // The payload is valid, so the empty result comes from the kind alone. Kinds 25 and 26 are
    // group events too, but ones without member lines.
    for (int kind : {0, 19, 25, 26, 50})
        EXPECT_TRUE(ZevUtility::getContactsAffectedBySignalingMessage(payload, kind).isEmpty()) << kind;
}

TEST(GroupEventMembers, APieceThatDoesNotDecodeStillYieldsAPlaceholderMember)
{
    // The count of members stays equal to the count of pieces. A caller has to expect the
    // placeholder, known by ID -1 and an empty name.
    const auto members = ZevUtility::getContactsAffectedBySignalingMessage(kAlice + kSection + "garbage", 20);
    ASSERT_EQ(members.size(), 2);
    EXPECT_EQ(members[0]->DBID(), 2);
    EXPECT_EQ(members[1]->DBID(), -1);
    EXPECT_EQ(members[1]->name(), "");
}

TEST(GroupEventMembers, KeldTextWithLoneSectionBytesSplitsLikeTheEngine)
{
    // A lone A7 byte is not valid UTF-8, where the section sign takes two bytes (C2 A7), so a
    // plain UTF-8 conversion would lose the separator and give one broken record. The literal is
    // cut in two because the "3" that follows is a hex digit and would otherwise become part of
    // the escape.
    const std::string keld = "2$QWxpY2U=$U21pdGg=\xA7"
                             "3$Qm9i$Sm9uZXM=";
    const auto members =
        ZevUtility::getContactsAffectedBySignalingMessage(ZevUtility::fromKeldText(keld), 20);
    ASSERT_EQ(members.size(), 2);
    EXPECT_EQ(members[0]->displayName(), "Alice Smith");
    EXPECT_EQ(members[1]->displayName(), "Bob Jones");
}

TEST(GroupEventText, MenuEntriesWithoutTheirMarkers)
{
    // The second argument picks the language, 0 for English and 1 for Italian. The first is a menu
    // entry number and not a message kind: 20 is "You have left the group" here, while kind 20
    // above is about adding a member.
    EXPECT_EQ(ZevUtility::menuEntryText(1, 0), "You created the group");
    EXPECT_EQ(ZevUtility::menuEntryText(20, 0), "You have left the group");
    EXPECT_EQ(ZevUtility::menuEntryText(1, 1), "Hai creato il gruppo");
    // An unknown entry number gives a fixed word instead of an empty string.
    EXPECT_EQ(ZevUtility::menuEntryText(999, 0), "Undefined");
}
