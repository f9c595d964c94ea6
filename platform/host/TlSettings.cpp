/*
 * Loads the scale once at construction, falling back to 100, and afterwards serves it from memory;
 * only a changed value is written to the user's settings.
 */
#include "host/TlSettings.h"

#include <QCoreApplication>
#include <QSettings>

namespace Tl {

Settings::Settings(QObject* aParent)
    : QObject(aParent), mSettings(new QSettings(QSettings::UserScope, QCoreApplication::organizationName(),
                                                QCoreApplication::applicationName(), this))
{
    mScaleFactor = mSettings->value(QStringLiteral("rendering/scale"), 100.0).toFloat();
}

void Settings::setScaleFactor(float aScaleFactor)
{
    // The exact comparison ends a binding's echo: the same value coming back neither writes nor
    // signals.
    if (aScaleFactor == mScaleFactor)
        return;
    mSettings->beginGroup(QStringLiteral("rendering"));
    mSettings->setValue(QStringLiteral("scale"), aScaleFactor);
    mSettings->endGroup();
    mSettings->sync();
    emit configUpdated();
    mScaleFactor = aScaleFactor;
    emit scaleFactorChanged();
}

} // namespace Tl
