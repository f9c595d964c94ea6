// The plug-in's AvatarRings item as the documents' compiler sees it (see cmake/QmlTypeInfo.cmake); the
// plug-in registers the type itself.
#pragma once

#include <QtQml/qqmlregistration.h>

class AvatarRings;

struct AvatarRingsForeign
{
    Q_GADGET
    QML_FOREIGN(AvatarRings)
    QML_NAMED_ELEMENT(AvatarRings)
};
