/*
 * Checks the Qt constants against fixed values: the avatar colours as one ordered list, and the
 * date format by parsing text that TDateTime::ToString() wrote, so the format and that method must
 * change together.
 */
#include "base/ProtocolConstantsQt.h"
#include "base/TDateTime.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

TEST(BaseProtocolConstantsQt, AvatarColoursInOrder)
{
    const QList<quint32> expected = {0x5E3F85, 0xB59823, 0x253B8F, 0x69413E, 0x921913,
                                     0x2F8034, 0x536AB1, 0x8E2F88, 0xD44A29};
    EXPECT_EQ(AVATAR_COLORS, expected);
}

TEST(BaseProtocolConstantsQt, DateTimeFormatMatchesTheDisplayForm)
{
    EXPECT_EQ(DATE_TIME_FORMAT, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    TDateTime stamp;
    stamp.FSeconds = 1714979289;
    stamp.FMicroseconds = 123456;
    const QDateTime parsed =
        QDateTime::fromString(QString::fromStdString(stamp.ToString()), DATE_TIME_FORMAT);
    ASSERT_TRUE(parsed.isValid());
    QDateTime utc = parsed;
    // The text names no zone, so fromString() takes it as local time. setTimeZone() keeps the
    // clock fields and swaps the zone: 07:08:09.123 becomes UTC, which is 1714979289123 ms.
    // Converting with toUTC() would shift the hour instead.
    utc.setTimeZone(QTimeZone::utc());
    EXPECT_EQ(utc.toMSecsSinceEpoch(), 1714979289123);
}

} // namespace
