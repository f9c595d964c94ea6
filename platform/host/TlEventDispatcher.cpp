/*
 * Keeps guarded pointers to receivers, keyed by event type, so a receiver destroyed elsewhere
 * reads back as null instead of dangling.
 */
#include "host/TlEventDispatcher.h"

namespace Tl {

EventDispatcher::EventDispatcher(QObject* aParent) : QObject(aParent) {}

EventDispatcher::~EventDispatcher()
{
    mHandlers.clear();
}

void EventDispatcher::registerEventHandler(quint16 aType, QObject* aReceiver)
{
    mHandlers.insert(aType, aReceiver);
}

QObject* EventDispatcher::eventHandler(quint16 aType) const
{
    return mHandlers.value(aType).data();
}

} // namespace Tl
