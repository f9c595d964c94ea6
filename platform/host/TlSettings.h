#pragma once
// The host application's small settings object: the interface scale factor, kept in the user's
// settings under "rendering/scale". The views bind to it as TLApp.settings.scaleFactor.
//
// Threading: main thread only.
#include "host/TlExport.h"

#include <QObject>

class QSettings;

namespace Tl {

class TL_HOST_EXPORT Settings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(float scaleFactor READ scaleFactor WRITE setScaleFactor NOTIFY scaleFactorChanged)

public:
    explicit Settings(QObject* aParent = nullptr);

    float scaleFactor() const { return mScaleFactor; }
    // Writes and syncs the new value, emits configUpdated (the object still holds the old
    // value), then stores it and emits scaleFactorChanged. An equal value does nothing.
    void setScaleFactor(float aScaleFactor);

signals:
    void configUpdated();
    void scaleFactorChanged();

private:
    QSettings* mSettings;
    float mScaleFactor = 100.0f;
};

} // namespace Tl
