#include "plugin/Flavor.h"

#ifndef TALVORO_FLAVOR_APP_ID
#define TALVORO_FLAVOR_APP_ID ""
#endif

Flavor::Flavor(QObject* parent) : QObject(parent) {}

Flavor* Flavor::getInstance()
{
    static Flavor* const instance = new Flavor;
    return instance;
}

QString Flavor::appID()
{
    // The identifier belongs to the deployment of the edition: a build setting, empty unless set.
    static const QString value = QStringLiteral(TALVORO_FLAVOR_APP_ID);
    return value;
}

QString Flavor::chatAppName()
{
    static const QString value = QStringLiteral("Sendaro");
    return value;
}

QString Flavor::orgName()
{
    static const QString value = QStringLiteral("Orlanti");
    return value;
}

QString Flavor::loginMinorIcon_1()
{
    static const QString value = QStringLiteral("qrc:/FlavorAssets/icons/sendaro.svg");
    return value;
}

QString Flavor::loginMinorIcon_2()
{
    static const QString value = QStringLiteral("qrc:/FlavorAssets/icons/sendaro.svg");
    return value;
}

QString Flavor::iconResourcePath()
{
    static const QString value = QStringLiteral(":/FlavorAssets/icons/sendaro.svg");
    return value;
}
