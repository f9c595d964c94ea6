#pragma once
// The chat plug-in's object, which the host loads by interface id "TLPlugin": initialize starts
// the plug-in (the managers, the database thread, the QML engine with the main window, the
// logs), and host events of the types it registered arrive in customEvent.
//
// Threading: created, started, used and destroyed on the host's main thread.
#include "host/TlEventDispatcher.h"
#include "plugin/TLPluginInterface.h"

#include <QtGlobal>

class QQmlApplicationEngine;
class DependencyFactory;

class Q_DECL_EXPORT TalvoroChat : public Tl::EventDispatcher, public TLPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "TLPlugin")
    Q_INTERFACES(TLPluginInterface)

public:
    explicit TalvoroChat(QObject* aParent = nullptr);
    ~TalvoroChat() override;

    // Not guarded against a second call: the host calls it once.
    bool initialize() override;

protected:
    void customEvent(QEvent* aEvent) override;

private:
    friend class TalvoroChatTestAccess;

    // The QML engine's first root object, null without one.
    QObject* getRoot() const;
    void installShellServices();
    void registerQmlTypes(QObject* aApplication);

    QQmlApplicationEngine* mEngine = nullptr;
    DependencyFactory* mFactory = nullptr;
};
