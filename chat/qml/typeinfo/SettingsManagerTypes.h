// The settings' singleton as the documents' compiler sees it (see cmake/QmlTypeInfo.cmake); the
// plug-in registers the singleton itself.
#pragma once

#include <QtQml/qqmlregistration.h>

class SettingsManager;

struct SettingsManagerForeign
{
    Q_GADGET
    QML_FOREIGN(SettingsManager)
    QML_NAMED_ELEMENT(SettingsManager)
    QML_SINGLETON
};
