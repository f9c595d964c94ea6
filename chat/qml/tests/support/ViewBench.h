#pragma once
// The context object "viewBench" of the views' QML tests: what a view does to the world outside
// it, recorded instead of done (host events posted to the application object, opened addresses,
// revealed files), QML warnings of the module's documents, real files to drop on an item, a Tab
// walk over the focus chain, a loopback listener that counts connections, and screenshots
// compared with the references in chat/qml/tests/references.
//
// Threading: GUI thread only, like the views.
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <spdlog/sinks/base_sink.h>

#include <mutex>
#include <string>
#include <vector>

#include <memory>

// Every line the default logger writes, kept for counting (a ring would drop the lines a count
// compares against).
class KeptLines : public spdlog::sinks::base_sink<std::mutex>
{
public:
    int count(const std::string& aText)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        int found = 0;
        for (const std::string& line : mLines)
            found += line.find(aText) != std::string::npos ? 1 : 0;
        return found;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& aMessage) override
    {
        mLines.emplace_back(aMessage.payload.data(), aMessage.payload.size());
    }
    void flush_() override {}

private:
    std::vector<std::string> mLines;
};

class QMimeData;
class QQuickItem;
class QQuickWindow;
class TalvoroChat;
class ViewServer;
class RecordingPromptLayer;
struct ViewMigration;

class ViewBench : public QObject
{
    Q_OBJECT

public:
    explicit ViewBench(TalvoroChat* aPlugin, QObject* aParent = nullptr);
    ~ViewBench() override;

    // Host events posted to the application object since the last clear: {type, args} maps.
    Q_INVOKABLE QVariantList hostEvents() const { return mHostEvents; }
    Q_INVOKABLE int hostEventCount(int aType) const;
    Q_INVOKABLE void clearHostEvents() { mHostEvents.clear(); }

    Q_INVOKABLE QStringList openedUrls() const { return mOpenedUrls; }
    Q_INVOKABLE QStringList revealedFiles() const { return mRevealedFiles; }

    // Starts recording the warnings that name a document of the module (the test runner installs
    // its own message handler when the run starts; the bench's goes in front of it).
    Q_INVOKABLE void watchWarnings();
    // The warnings that named a document of the module, since the last call.
    Q_INVOKABLE QStringList takeWarnings();
    // How many console lines of the module's documents (any level) held aText since the first
    // watchWarnings().
    Q_INVOKABLE int consoleCount(const QString& aText) const;

    // The system clipboard, as a file manager, a screenshot tool or an editor fills it: a text,
    // files (their URLs with their paths as the text, one a line), or an image of aWidth×aHeight
    // (with aText beside it when that is not empty).
    Q_INVOKABLE void setClipboardText(const QString& aText);
    Q_INVOKABLE void setClipboardFiles(const QStringList& aPaths);
    Q_INVOKABLE void setClipboardImage(int aWidth, int aHeight, const QString& aText = QString());
    // Puts a plain file where the clipboard's pasted files go, so that none can be saved there;
    // unblockPastedFiles() removes it. The pasted files saved so far (their names).
    Q_INVOKABLE void blockPastedFiles();
    Q_INVOKABLE void unblockPastedFiles();
    Q_INVOKABLE QStringList pastedFiles() const;

    // A real file of aSize bytes in the bench's folder; its path.
    Q_INVOKABLE QString makeFile(const QString& aName, int aSize);
    // The same in aFolder (made when missing; a local path or a file URL), for the folders the
    // platform names.
    Q_INVOKABLE QString makeFileIn(const QString& aFolder, const QString& aName, int aSize);
    // Chooses aFile in Qt's own file dialog open in aWindow (the one a platform without a dialog
    // of its own gets) and accepts it; false when no such dialog is open.
    Q_INVOKABLE bool acceptOwnFileDialog(QQuickWindow* aWindow, const QUrl& aFile);

    // Drags real files onto the centre of aTarget and drops them there; true when it was taken.
    Q_INVOKABLE bool dropFiles(QQuickItem* aTarget, const QStringList& aPaths);

    // Drags aItems (local paths, or addresses with a scheme such as a web link) over the centre
    // of aTarget and holds them there; leaveDrag() takes the drag away without a drop. True when
    // the target took the drag.
    Q_INVOKABLE bool dragOver(QQuickItem* aTarget, const QStringList& aItems);
    Q_INVOKABLE void leaveDrag();

    // Presses Tab aSteps times in aWindow; the objectName of the item with the active focus after
    // each press ("" for an item without one).
    Q_INVOKABLE QStringList tabWalk(QQuickWindow* aWindow, int aSteps);
    // The same walk: the item with the active focus after each press (null for none).
    Q_INVOKABLE QVariantList tabWalkItems(QQuickWindow* aWindow, int aSteps);

    // The shown, enabled buttons under aRoot without a text (icon-only) whose accessibility
    // interface gives no name, each as its path of object names from aRoot (an unnamed item as
    // its type); an empty list when every one is named.
    Q_INVOKABLE QStringList unnamedButtons(QQuickItem* aRoot) const;

    // Presses the platform's key sequence of aStandardKey (a QKeySequence::StandardKey) in
    // aWindow, whether or not it has the input focus.
    Q_INVOKABLE void pressStandardKey(QQuickWindow* aWindow, int aStandardKey);

    // The shown top-level Quick window titled aTitle (the first), or null; it stays its maker's.
    Q_INVOKABLE QQuickWindow* topLevelWindow(const QString& aTitle) const;

    // What the X server and its window manager hold of aWindow, asked at once (Qt's own window
    // state follows their events, so it can lag them): "viewable" (mapped, and its frame too) and
    // "focused" (the window manager's _NET_ACTIVE_WINDOW). Empty on a platform other than X11.
    Q_INVOKABLE QVariantMap windowManagerState(QQuickWindow* aWindow) const;

    // A listener on 127.0.0.1 that accepts and counts connections; its port.
    Q_INVOKABLE int startHttpListener();
    Q_INVOKABLE int httpConnections() const { return mHttpConnections; }

    // Connects to the listener as a client would; true once the listener has counted it.
    Q_INVOKABLE bool connectToListener();

    // Values of the application's settings store by "group/key".
    Q_INVOKABLE void setSetting(const QString& aKey, const QVariant& aValue);
    Q_INVOKABLE QVariant setting(const QString& aKey) const;
    Q_INVOKABLE bool hasSetting(const QString& aKey) const;
    Q_INVOKABLE void clearSettings();

    // How many log lines of the default logger, since the bench was made, hold aText.
    Q_INVOKABLE int logCount(const QString& aText) const;

    // The application state's start, as the plug-in's last start-up step runs it.
    Q_INVOKABLE void startState();

    // The views' KELD server, when the program runs one: how many sign-in requests it received,
    // and the user name of the last one ("" when none).
    void setServer(ViewServer* aServer) { mServer = aServer; }
    Q_INVOKABLE int signInRequests() const;
    Q_INVOKABLE QString lastSignInUser() const;

    // The previous client's two database files, as a machine with it has them.
    Q_INVOKABLE void placePreviousClient();
    // The importer the state manager makes: "none", or the stand-in that reports aProgress,
    // waits for releaseMigrator() when aHeld, and then fails with aFailure when it is not empty.
    Q_INVOKABLE void installMigrator(const QString& aKind, const QVariantList& aProgress = {},
                                     bool aHeld = false, const QString& aFailure = QString());
    Q_INVOKABLE void releaseMigrator();
    Q_INVOKABLE int migratorRuns() const;

    // A chat database of aUser at aServer made under aPassword, with no database key stored (the
    // account's password changed since); false with a warning when it cannot be made. Only
    // while the worker holds no database open.
    Q_INVOKABLE bool makeDatabaseUnderPassword(const QString& aServer, const QString& aUser,
                                               const QString& aPassword);
    Q_INVOKABLE bool databaseFolderExists() const;
    // Waits until the database worker has done what was asked of it so far.
    Q_INVOKABLE void settleWorker();
    // The mute end the signed-in user's chat database holds for the contact or group aDbid, read
    // through a connection of its own once the worker has done what was asked of it; "?" when the
    // database or the row cannot be read.
    Q_INVOKABLE QString storedMuteEnd(int aDbid);
    // Stores messages of the chat with aPeer through the database worker, as the model manager
    // stores them ({sn, kind, outgoing, text, fileName, fileSize, fileUid, latitude, longitude,
    // vcard, parentSN, from, time} maps, any key left out takes its default: "from" is the sender
    // of a group's received row, "time" its UTC moment as "yyyy-MM-dd HH:mm:ss.zzz"), a second apart
    // and newer than every message stored so far unless a time is given; waits until they are
    // written.
    Q_INVOKABLE void storeMessages(int aPeer, const QVariantList& aMessages);
    // A group chat aDbid named aName, merged as the groups of a synchronisation are.
    Q_INVOKABLE void addGroupChat(int aDbid, const QString& aName);
    // The file transfer's report that the upload of the message aTag has started.
    Q_INVOKABLE void startUpload(const QString& aTag);
    // The transfer service over memory in the real one's place: installed before the state
    // starts, as the service is made after the sign-in. The next upload of it fails with aCode
    // and aMessage; false while none is made yet.
    Q_INVOKABLE void installFakeTransfers();
    Q_INVOKABLE bool failNextUpload(int aCode, const QString& aMessage);
    // Sends the recording aPath (in the chat's folder) to aChat as the recorder hands a finished
    // voice message on: from where it lies, not copied.
    Q_INVOKABLE void sendRecording(const QString& aPath, int aChat);
    // The bytes of aContent for a download of the file id aFileUid, in aSteps progress reports;
    // false while no transfer service is made yet.
    Q_INVOKABLE bool serveFile(const QString& aFileUid, const QString& aContent, int aSteps);
    // Holds its transfers after their start until released; false while none is made yet.
    Q_INVOKABLE bool holdTransfers();
    Q_INVOKABLE bool releaseTransfers();
    // Writes aContent into the file aName of the chat with aPeer, where a received file is kept;
    // its path.
    Q_INVOKABLE QString writeChatFile(int aPeer, const QString& aName, const QString& aContent);
    // The draft the chat database holds for aDbid, read in the same way; "?" when it cannot be read.
    Q_INVOKABLE QString storedDraft(int aDbid);
    // Whether the chat database holds the message aSn of the chat with aPeer and shows it (a
    // deleted message stays as a hidden, blanked row), read in the same way once the worker has
    // done what was asked of it; false also when it cannot be read.
    Q_INVOKABLE bool storedMessageShown(int aPeer, int aSn);
    // Whether the chat database marks the message aSn of the chat with aPeer read, read in the
    // same way; false also when it cannot be read.
    Q_INVOKABLE bool storedMessageRead(int aPeer, int aSn);
    // Puts the pointer on the point aX, aY of aItem, where a menu opened without a position goes.
    Q_INVOKABLE void placeCursor(QQuickItem* aItem, qreal aX, qreal aY);

    // The writing aids over the recording prompt layer: installed before the first use of the
    // manager; what it was asked ({kind, language, text, chat} maps, oldest first); an answer
    // from it for the chat aChat.
    Q_INVOKABLE void installPromptLayer();
    Q_INVOKABLE QVariantList promptRequests() const;
    Q_INVOKABLE void answerPrompt(const QString& aText, int aChat);

    // Writes calls into the signed-in profile's call log, as the plug-in stores them ({reqID, src,
    // dst (the other parties' ids), confName, confTitle, video, outcome, start, end} maps; the
    // times as ISO 8601 UTC texts, an empty end for a call without one); only before the state
    // starts, while the worker holds no database open. False with a warning when it cannot.
    Q_INVOKABLE bool storeCalls(const QVariantList& aCalls);

    // Compares the window's picture with the reference aName (a PNG in the references folder).
    // Empty on a match; else what differs, with a difference image in the screenshot folder.
    // With UPDATE_UI_REFERENCES=1 the reference is written instead.
    Q_INVOKABLE QString compareWithReference(QQuickWindow* aWindow, const QString& aName);
    Q_INVOKABLE bool updatingReferences() const;

    // The comparison behind compareWithReference: the share of pixels whose channels differ by
    // more than aChannelTolerance, and the difference image (changed pixels in red).
    static double differingShare(const QImage& aActual, const QImage& aExpected, int aChannelTolerance,
                                 QImage* aDifference);

protected:
    bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

private slots:
    void openUrl(const QUrl& aUrl);

private:
    static void handleMessage(QtMsgType aType, const QMessageLogContext& aContext, const QString& aText);

    TalvoroChat* mPlugin;
    ViewServer* mServer = nullptr;
    std::unique_ptr<ViewMigration> mMigration;
    std::shared_ptr<KeptLines> mLog;
    QVariantList mHostEvents;
    QStringList mOpenedUrls;
    QStringList mRevealedFiles;
    QPointer<RecordingPromptLayer> mPromptLayer;
    QTemporaryDir mFiles;
    std::unique_ptr<QMimeData> mDragData;
    QPointer<QQuickWindow> mDragWindow;
    QTcpServer mHttp;
    int mHttpConnections = 0;

    static inline QMutex sWarningsLock;
    static inline QStringList sWarnings;
    static inline QStringList sConsole;
    static inline QtMessageHandler sPrevious = nullptr;
};
