// The plug-in's EmojiLine item as the documents' compiler sees it (see cmake/QmlTypeInfo.cmake); the
// plug-in registers the type itself.
#pragma once

#include <QtQml/qqmlregistration.h>

class EmojiLine;

struct EmojiLineForeign
{
    Q_GADGET
    QML_FOREIGN(EmojiLine)
    QML_NAMED_ELEMENT(EmojiLine)
};
