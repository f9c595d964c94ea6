#pragma once
// The services of the plug-in shell that the model manager calls: the application-state
// manager, the separate chat windows, the device sessions, the task-bar badge, the settings and
// the attachment crypto. The shell sits above this library and implements these interfaces; it
// installs its objects here at start-up, before ModelManager::init. Tests install recording
// doubles.
//
// Threading: everything here is called on the main thread. The installed pointers are set once
// at start-up (or by a test before it starts the manager) and read from the main thread; they are
// not owned here.
#include "base/TObjectList.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class Contact;
class WebMetadataFetcherInterface;
class ContactChat;
class SessionsRepository;
class msg_device_token;

// What the model manager asks of StateManagerKeld.
class StateManagerKeldInterface
{
public:
    virtual ~StateManagerKeldInterface() = default;
    // The signed-in user's DBID, -1 when nobody is signed in.
    virtual int personalDBID() const = 0;
    // The signed-in user's contact, null when nobody is signed in.
    virtual Contact* currentUser() const = 0;
    // The signed-in user's login name, empty when nobody is signed in.
    virtual QString currentUsername() const = 0;
    virtual bool isEngineConnected() const = 0;
    virtual bool isAppActiveAndChatViewVisible() const = 0;
    virtual void sendSearchReqMessage(QString aText, int aMax = 100, int aOffset = -1) = 0;
    // Shows a chat in the main window, or in a window of its own.
    virtual void openChat(int /*aChatDBID*/, bool /*aSeparateWindow*/) {}
};

// The manager of the separate chat windows (ChatWindowManager of the shell).
class ChatWindowManagerInterface : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~ChatWindowManagerInterface() override = default;

    virtual bool hasChatWindow(int aChatDBID) const = 0;
    virtual bool isChatWindowActive(int aChatDBID) const = 0;
    virtual void activateChatWindow(int aChatDBID) = 0;
    virtual void closeAllChatWindows() = 0;

public slots:
    // Raises the chat's window or creates one.
    virtual void onChatReadyForWindow(int aChatDBID, std::shared_ptr<ContactChat> aChat) = 0;
};

// The device sessions of the account (SessionsManager of the shell).
class SessionsManagerInterface
{
public:
    virtual ~SessionsManagerInterface() = default;
    virtual void init(SessionsRepository* aRepository, int aOwnerDBID) = 0;
    virtual void updateSessions(QString aListIp,
                                std::shared_ptr<TObjectList<msg_device_token*>> aSessions) = 0;
};

// The task-bar badge (DockBadgeUtility of the shell).
class DockBadgeInterface
{
public:
    virtual ~DockBadgeInterface() = default;
    virtual void setBadgeCountImpl(int aCount) = 0;
};

// The settings the model manager reads (SettingsManager of the shell).
class SettingsManagerInterface
{
public:
    virtual ~SettingsManagerInterface() = default;
    virtual QString getDeviceId() = 0;
    virtual bool isEncryptionEnabled() = 0;
};

// Encryption of attachment files (CryptoManager of the shell).
class CryptoManagerInterface
{
public:
    virtual ~CryptoManagerInterface() = default;
    virtual bool encrypt(QString aKeyId, int aOwnerDBID, QList<int> aRecipients, QString aSourcePath,
                         QString aTargetFolder) = 0;
    virtual bool decrypt(QString aKeyId, int aOwnerDBID, QList<int> aRecipients, QString aSourcePath,
                         QString aTargetFolder) = 0;
};

// Where the shell's objects are found. A service that was not installed reads as null; the
// model manager then behaves as with nobody signed in (owner -1, no current user, engine not
// connected, no badge, encryption off).
namespace ShellServices {

StateManagerKeldInterface* stateManager();
void setStateManager(StateManagerKeldInterface* aService);

SessionsManagerInterface* sessionsManager();
void setSessionsManager(SessionsManagerInterface* aService);

DockBadgeInterface* dockBadge();
void setDockBadge(DockBadgeInterface* aService);

SettingsManagerInterface* settingsManager();
void setSettingsManager(SettingsManagerInterface* aService);

CryptoManagerInterface* cryptoManager();
void setCryptoManager(CryptoManagerInterface* aService);

// Makes the page-metadata fetcher of the link previews (the network services' fetcher). Without
// one, link previews are answered as not found.
using WebMetadataFetcherFactory = std::function<std::unique_ptr<WebMetadataFetcherInterface>()>;
void setWebMetadataFetcherFactory(WebMetadataFetcherFactory aFactory);
// Whether a factory is installed (the shell keeps one that its host installed before the start).
bool hasWebMetadataFetcherFactory();
std::unique_ptr<WebMetadataFetcherInterface> makeWebMetadataFetcher();

// The state manager's answers, with the signed-out values when none is installed.
int personalDBID();
Contact* currentUser();
QString currentUsername();

} // namespace ShellServices
