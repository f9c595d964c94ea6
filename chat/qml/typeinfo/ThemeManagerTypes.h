// The theme's singleton as the documents' compiler sees it (see cmake/QmlTypeInfo.cmake); the
// plug-in registers the singleton itself.
#pragma once

#include <QtQml/qqmlregistration.h>

class ThemeManager;

struct ThemeManagerForeign
{
    Q_GADGET
    QML_FOREIGN(ThemeManager)
    QML_NAMED_ELEMENT(ThemeManager)
    QML_SINGLETON
};
