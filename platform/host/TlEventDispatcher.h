#pragma once
// The table from host event type to the object that receives events of that type. The plug-in
// object derives from it; the host delivers each event whose type has a receiver here to that
// receiver.
//
// Threading: main thread only.
#include "host/TlExport.h"

#include <QHash>
#include <QObject>
#include <QPointer>

namespace Tl {

class TL_HOST_EXPORT EventDispatcher : public QObject
{
    Q_OBJECT

public:
    explicit EventDispatcher(QObject* aParent = nullptr);
    ~EventDispatcher() override;

    // One receiver per type: a later registration replaces the earlier one. Not owned.
    void registerEventHandler(quint16 aType, QObject* aReceiver);
    // The receiver of a type, null when there is none (or it was destroyed).
    QObject* eventHandler(quint16 aType) const;

private:
    QHash<quint16, QPointer<QObject>> mHandlers;
};

} // namespace Tl
