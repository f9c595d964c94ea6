#pragma once
// The chat plug-in's object, which the host loads by interface id "TLPlugin": initialize starts
// the plug-in (the managers, the database thread, the QML engine with the main window, the
// logs), and host events of the types it registered arrive in customEvent.
//
// The start-up runs in four steps, which initialize calls in order (its own engine starts
// reading the main window's documents before the first); a test harness that brings its own QML
// engine runs the first two with it and creates the views itself:
//   startServices()        the factory and database thread, the shell's services, the model
//                          manager, the application state and the autostart entry;
//   attachEngine(engine)   the QML types and singletons, the root-context flags, the import path,
//                          the notification manager and the chat windows' engine, and a network
//                          access that reaches only qrc: and file: addresses;
//   loadMain()             the main window (the notifications window after its first frame);
//   finishStart()          the logs, the application state's start and the host-event handlers.
//
// Threading: created, started, used and destroyed on the host's main thread.
#include "host/TlEventDispatcher.h"
#include "plugin/TLPluginInterface.h"

#include <QtGlobal>

class QQmlComponent;
class QQmlEngine;
class QUrl;
class QQmlNetworkAccessManagerFactory;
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

    // The steps of initialize, each called once and in this order. startServices needs the
    // host's application object (Tl::Application) as the process's application.
    void startServices();
    // The engine is not taken over: the plug-in deletes only the engine initialize made.
    void attachEngine(QQmlEngine* aEngine);
    void loadMain();
    void finishStart();

    QQmlEngine* engine() const { return mEngine; }
    // The network access the views get: qrc: and file: only.
    static QQmlNetworkAccessManagerFactory* localOnlyNetworkAccessFactory();

protected:
    void customEvent(QEvent* aEvent) override;

private:
    friend class TalvoroChatTestAccess;

    // The QML engine's first root object, null without one.
    QObject* getRoot() const;
    void installShellServices();
    // The notifications window waits for the main window's first frame.
    void makeNotificationsWindowAfterFirstFrame();
    void registerQmlTypes(QObject* aApplication);
    // The QML types and the import path, once: before a document is read.
    void registerEngineTypes(QQmlEngine* aEngine);
    // initialize's own engine starts reading the main window before the services start.
    void startReadingMain(QQmlEngine* aEngine);
    static QUrl mainUrl();

    QQmlEngine* mEngine = nullptr;
    // The engine initialize made, deleted with the plug-in; null when a caller attached its own.
    QQmlEngine* mOwnedEngine = nullptr;
    // The main window loadMain made on an engine that is not an application engine.
    QObject* mMain = nullptr;
    DependencyFactory* mFactory = nullptr;
    // The main window's documents being read since startReadingMain, until loadMain.
    QQmlComponent* mMainReading = nullptr;
    bool mTypesRegistered = false;
};
