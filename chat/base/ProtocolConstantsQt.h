#pragma once
// The two Qt-typed constants of the model side, kept apart so that the protocol side builds
// without Qt. Read-only after load; any thread may read them.
#include <QList>
#include <QString>

// Layout of the time texts of the models and the chat storage (UTC); the same as
// TDateTime::ToString.
inline const QString DATE_TIME_FORMAT = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

// Avatar colours as 0xRRGGBB (no alpha); pick one by a number modulo the list's size.
inline const QList<quint32> AVATAR_COLORS = {0x5E3F85, 0xB59823, 0x253B8F, 0x69413E, 0x921913,
                                             0x2F8034, 0x536AB1, 0x8E2F88, 0xD44A29};
