/*
 * Gives the views' QML tests access to what lies around the views: log and console lines, opened
 * links, host events, the stored profile, the clipboard, synthetic keys and drags, screenshots and
 * replaced services. The constructor hooks into places shared by the whole process and the
 * destructor unhooks again, except for the logger. What the hooks catch is gathered in members
 * that the cases query later. The profile readers first wait for the database worker with
 * settleWorker and then open the database themselves, so they see what was queued before the call.
 */
#include "ViewBench.h"

#include "FakeDbMigrator.h"
#include "FakeFileTransfer.h"
#include "RecordingPromptLayer.h"
#include "ViewServer.h"
#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefPool.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/TMessageKELD_AUTH_REQ.h"
#include "managers/DBManager.h"
#include "managers/ModelManager.h"
#include "models/ModelConverter.h"
#include "models/ZevUtility.h"
#include "plugin/ClipboardHelper.h"
#include "plugin/DependencyFactory.h"
#include "plugin/SecUtility.h"
#include "plugin/TalvoroChat.h"
#include "storage/TSQLite_ChatDB.h"
#include "storage/TSQLite_ChatDB_Values.h"
#include "storage/TSQLite_Exception.h"

#include "host/TlEvent.h"
#include "managers/FileRevealer.h"
#include "plugin/StateManagerKeld.h"

#include <QAccessible>
#include <QClipboard>
#include <QColor>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJSEngine>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include <spdlog/spdlog.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <unistd.h>

// The importer stand-in's state, kept by the bench for the whole run.
struct ViewMigration
{
    // The function given to the migrator factory refers to this object, so it must stay where it
    // is while that factory is installed. Its mutex guards the fields the bench and the migrators
    // share.
    FakeDbMigrator::Shared shared;
};

namespace {

// One list for setting and unsetting the handlers, so that none stays behind pointing at a deleted
// bench.
const char* const urlSchemes[] = {"http", "https", "file", "mailto", "ftp"};

QString referencesFolder()
{
    return QStringLiteral(VIEW_REFERENCES_FOLDER);
}

QString screenshotFolder()
{
    const QString folder = qEnvironmentVariable("VIEW_SCREENSHOT_FOLDER");
    return folder.isEmpty() ? QDir::tempPath() : folder;
}

} // namespace

ViewBench::ViewBench(TalvoroChat* aPlugin, QObject* aParent)
    : QObject(aParent), mPlugin(aPlugin), mLog(std::make_shared<KeptLines>())
{
    // The default logger is replaced rather than changed: the worker's and the engine's threads
    // log through it while the bench is made and destroyed, and a logger's list of sinks has no
    // lock. The previous logger stays alive for a thread that still holds its address.
    static std::vector<std::shared_ptr<spdlog::logger>> retired;
    const std::shared_ptr<spdlog::logger> previous = spdlog::default_logger();
    // The earlier sinks are taken over, so the usual output goes on, and the bench's own list of
    // lines is added beside them.
    std::vector<spdlog::sink_ptr> sinks = previous->sinks();
    sinks.push_back(mLog);
    auto logger = std::make_shared<spdlog::logger>(previous->name(), sinks.begin(), sinks.end());
    // A logger drops lines below its level before any sink sees them; at trace level the kept
    // lines are complete. The other sinks still apply their own levels.
    logger->set_level(spdlog::level::trace);
    logger->flush_on(previous->flush_level());
    retired.push_back(previous);
    spdlog::set_default_logger(logger);
    // A filter on the application object sees the events of every object in the main thread, which
    // is why eventFilter first checks whom an event is for.
    QCoreApplication::instance()->installEventFilter(this);
    // Qt calls the handler by its name, so openUrl must keep this name and stay callable through
    // the meta-object. Links of these schemes are then recorded and no browser or mail program
    // starts.
    for (const char* scheme : urlSchemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "openUrl");
    // Both launchers note what they were given and report success, so no file manager opens. Files
    // arrive as a list of URIs, a folder as one URL, and both end up in the same list.
    FileRevealer::setLaunchers(
        [this](const QStringList& aUris) {
            mRevealedFiles.append(aUris);
            return true;
        },
        [this](const QUrl& aFolder) {
            mRevealedFiles.append(aFolder.toString());
            return true;
        });
    connect(&mHttp, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        // A connection is counted and closed; no request is read or answered.
        while (QTcpSocket* socket = mHttp.nextPendingConnection()) {
            ++mHttpConnections;
            socket->close();
            socket->deleteLater();
        }
    });
}

ViewBench::~ViewBench()
{
    if (mMigration) {
        // Held importers are let go first; then the factory is cleared, because its function
        // refers to state that ends with this bench.
        mMigration->shared.release();
        DbMigratorFactory::install(nullptr);
    }
    // The runner's handler lives only while its run does: never hand messages to it later.
    const QtMessageHandler current = qInstallMessageHandler(nullptr);
    // Installing null returns the handler in force and puts Qt's default in place. A handler that
    // is not the bench's own goes back in; the bench's own stays out.
    if (current != &ViewBench::handleMessage)
        qInstallMessageHandler(current);
    sPrevious = nullptr;
    for (const char* scheme : urlSchemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    FileRevealer::setLaunchers({}, {});
    // The application may already be gone when the bench is destroyed last.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    // The kept lines stay in the logger: other threads may still be logging.
}

void ViewBench::setSetting(const QString& aKey, const QVariant& aValue)
{
    QSettings settings;
    settings.setValue(aKey, aValue);
    // Written out at once, so that a reader of the file itself sees the change without waiting for
    // the event loop.
    settings.sync();
}

QVariant ViewBench::setting(const QString& aKey) const
{
    return QSettings().value(aKey);
}

void ViewBench::clearSettings()
{
    QSettings settings;
    settings.clear();
    settings.sync();
}

bool ViewBench::hasSetting(const QString& aKey) const
{
    return QSettings().contains(aKey);
}

int ViewBench::logCount(const QString& aText) const
{
    // Counts from the making of the bench on, over the lines of all threads that log through the
    // default logger.
    return mLog->count(aText.toStdString());
}

bool ViewBench::connectToListener()
{
    if (!mHttp.isListening())
        return false;
    // The count is compared with its value before the call, since earlier connections stay in it.
    const int before = mHttpConnections;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, mHttp.serverPort());
    QElapsedTimer clock;
    clock.start();
    // The listener lives on this same thread, so its newConnection signal comes only while events
    // are processed; a plain blocking wait would run to the limit of 30 seconds.
    while (mHttpConnections == before && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return mHttpConnections > before;
}

bool ViewBench::eventFilter(QObject* aWatched, QEvent* aEvent)
{
    // Host events for the application object are recorded and go no further: a Restart would
    // restart the test process.
    if (aWatched == QCoreApplication::instance() && aEvent->type() > QEvent::User) {
        // Other events of the program also have types above QEvent::User; the cast picks out the
        // host's events, and the others go on to their receiver.
        if (auto* event = dynamic_cast<Tl::Event*>(aEvent)) {
            mHostEvents.append(QVariantMap{{QStringLiteral("type"), int(event->type())},
                                           {QStringLiteral("args"), QVariant(event->args())}});
            return true;
        }
    }
    return QObject::eventFilter(aWatched, aEvent);
}

int ViewBench::hostEventCount(int aType) const
{
    int count = 0;
    for (const QVariant& event : mHostEvents)
        count += event.toMap().value(QStringLiteral("type")).toInt() == aType ? 1 : 0;
    return count;
}

void ViewBench::openUrl(const QUrl& aUrl)
{
    mOpenedUrls.append(aUrl.toString());
}

// Qt may call this from any thread, hence the static lists under a lock. A message belongs to the
// views when its text or its source file names their QML module. Such a message goes to the
// console list, and from warning level up to the warnings as well: a console.log line raises
// consoleCount but does not show in takeWarnings.
void ViewBench::handleMessage(QtMsgType aType, const QMessageLogContext& aContext, const QString& aText)
{
    const QString file = QString::fromUtf8(aContext.file ? aContext.file : "");
    const bool fromModule =
        aText.contains(QLatin1String("qrc:/qt/qml/chat/")) || file.startsWith(QLatin1String("qrc:/qt/qml/chat/")) ||
        // The emoji picker's documents, a module of their own inside the plug-in.
        aText.contains(QLatin1String("qrc:/pavokit/qml/")) || file.startsWith(QLatin1String("qrc:/pavokit/qml/"));
    if (fromModule) {
        QMutexLocker lock(&sWarningsLock);
        sConsole.append(aText);
        if (aType != QtDebugMsg && aType != QtInfoMsg)
            sWarnings.append(aText);
    }
    // The lock ended with the block above, so the earlier handler runs without it. It gets every
    // message, also those that are not from the views.
    if (sPrevious)
        sPrevious(aType, aContext, aText);
}

void ViewBench::watchWarnings()
{
    const QtMessageHandler previous = qInstallMessageHandler(&ViewBench::handleMessage);
    // On a second call the handler found is the bench's own. Keeping that as the previous one
    // would make handleMessage call itself without end.
    if (previous != &ViewBench::handleMessage)
        sPrevious = previous;
}

QStringList ViewBench::takeWarnings()
{
    QMutexLocker lock(&sWarningsLock);
    QStringList taken;
    // The swap hands over the list and leaves it empty in one step under the lock, so each warning
    // is returned once. The console list is left as it is.
    taken.swap(sWarnings);
    return taken;
}

namespace {

// aSize bytes of 'x' in aPath (made or emptied first); aPath, or empty when it cannot be written.
QString writeFilledFile(const QString& aPath, int aSize)
{
    QFile file(aPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    // Written in pieces of 4096 bytes, the last one cut to what is left: 10000 bytes go out as
    // 4096, 4096 and 1808. A size of 0 leaves an empty file.
    QByteArray chunk(4096, 'x');
    for (int left = aSize; left > 0; left -= int(chunk.size()))
        file.write(chunk.constData(), qMin<qint64>(left, chunk.size()));
    return aPath;
}

} // namespace

QString ViewBench::makeFile(const QString& aName, int aSize)
{
    // Only the last part of the name is used, so "a/b.txt" becomes b.txt directly in the bench's
    // own folder.
    return writeFilledFile(mFiles.filePath(QFileInfo(aName).fileName()), aSize);
}

QString ViewBench::makeFileIn(const QString& aFolder, const QString& aName, int aSize)
{
    const QUrl url(aFolder);
    const QString folder = url.isLocalFile() ? url.toLocalFile() : aFolder;
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    return writeFilledFile(QDir(folder).filePath(QFileInfo(aName).fileName()), aSize);
}

bool ViewBench::acceptOwnFileDialog(QQuickWindow* aWindow, const QUrl& aFile)
{
    if (!aWindow)
        return false;
    // findChildren follows QObject parents, not the visual tree, so the objects under the content
    // item are gathered as well. One found twice does no harm, as the first dialog that fits ends
    // the search.
    QList<QObject*> candidates = aWindow->findChildren<QObject*>();
    if (aWindow->contentItem())
        candidates += aWindow->contentItem()->findChildren<QObject*>();
    for (QObject* object : candidates) {
        // Matched by class name, this is Qt Quick's own dialog; a native dialog of the platform
        // has no such object and gives false.
        if (!object->inherits("QQuickFileDialogImpl"))
            continue;
        // The order matters: the file is set only on a visible dialog, so a closed one keeps its
        // selection. A dialog without a writable selectedFile is passed over.
        if (!object->property("visible").toBool() || !object->setProperty("selectedFile", aFile))
            continue;
        return QMetaObject::invokeMethod(object, "accept");
    }
    return false;
}

bool ViewBench::dropFiles(QQuickItem* aTarget, const QStringList& aPaths)
{
    if (!aTarget || !aTarget->window())
        return false;
    QQuickWindow* window = aTarget->window();
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : aPaths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    // The events go to the window, which finds the item under the point, so the target's centre is
    // given in scene coordinates. An item of 200 by 100 whose corner is at (50, 20) is hit at
    // (150, 70). Anything lying over the centre takes the drop instead.
    const QPoint point = aTarget->mapToScene(QPointF(aTarget->width() / 2, aTarget->height() / 2)).toPoint();
    // Enter, move and drop, as a drag from the file manager delivers them, each proposing a copy.
    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDragMoveEvent move(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    QDropEvent drop(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent returns after the event has been handled, so the event and its data can live on
    // the stack. The answer is what the receiver made of the drop itself, not of the move before
    // it.
    QCoreApplication::sendEvent(window, &drop);
    return drop.isAccepted();
}

bool ViewBench::dragOver(QQuickItem* aTarget, const QStringList& aItems)
{
    // One drag at a time: an earlier one is ended first, so its target sees a leave before the new
    // enter.
    leaveDrag();
    if (!aTarget || !aTarget->window())
        return false;
    mDragWindow = aTarget->window();
    // Kept in a member, unlike in dropFiles, because the drag stays open after this returns and
    // ends only with leaveDrag.
    mDragData = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& item : aItems)
        urls.append(item.contains(QLatin1String("://")) ? QUrl(item) : QUrl::fromLocalFile(item));
    mDragData->setUrls(urls);
    const QPoint point = aTarget->mapToScene(QPointF(aTarget->width() / 2, aTarget->height() / 2)).toPoint();
    QDragEnterEvent enter(point, Qt::CopyAction, mDragData.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(mDragWindow, &enter);
    QDragMoveEvent move(point, Qt::CopyAction, mDragData.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(mDragWindow, &move);
    return move.isAccepted();
}

void ViewBench::leaveDrag()
{
    // Without an open drag no event is sent, so dragOver can call this every time and a case may
    // call it twice.
    if (mDragWindow && mDragData) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(mDragWindow, &leave);
    }
    mDragWindow.clear();
    mDragData.reset();
}

QStringList ViewBench::tabWalk(QQuickWindow* aWindow, int aSteps)
{
    QStringList names;
    if (!aWindow)
        return names;
    for (int step = 0; step < aSteps; ++step) {
        QTest::keyClick(aWindow, Qt::Key_Tab);
        QQuickItem* focus = aWindow->activeFocusItem();
        // One entry per key press, so index and step agree. An empty string means that no item has
        // the focus or that the one having it has no object name.
        names.append(focus ? focus->objectName() : QString());
    }
    return names;
}

namespace {

// Walks the visual tree from aItem down, adding to aFound the path of each icon-only button
// without an accessible name. An item that is hidden, disabled or fully transparent ends the walk
// for its whole subtree, since a user cannot reach what is in it.
void collectUnnamedButtons(QQuickItem* aItem, const QString& aPath, QStringList& aFound)
{
    if (!aItem || !aItem->isVisible() || !aItem->isEnabled() || aItem->opacity() <= 0)
        return;
    // QML types get generated class names; cutting at the first underscore turns
    // RoundButton_QMLTYPE_12 into RoundButton, so the path does not change with the number. With
    // object names where there are any, a path reads like toolbar/Row/RoundButton.
    const QString type =
        QString::fromLatin1(aItem->metaObject()->className()).section(QLatin1Char('_'), 0, 0);
    const QString step = aItem->objectName().isEmpty() ? type : aItem->objectName();
    const QString path = aPath.isEmpty() ? step : aPath + QLatin1Char('/') + step;
    // A button with a text is named by it; one showing only an icon needs Accessible.name.
    // Switches, check boxes, radio buttons and list or menu rows are not buttons of that kind.
    const bool button = aItem->inherits("QQuickAbstractButton") && !aItem->inherits("QQuickSwitch") &&
                        !aItem->inherits("QQuickCheckBox") && !aItem->inherits("QQuickRadioButton") &&
                        !aItem->inherits("QQuickItemDelegate") && !aItem->inherits("QQuickMenuItem");
    // A text of blanks alone counts as none.
    const bool iconOnly = button && aItem->property("text").toString().trimmed().isEmpty();
    // A button without an area is not reported, but its children are still walked below.
    if (iconOnly && aItem->width() > 0 && aItem->height() > 0) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(aItem);
        // An item for which no accessible interface exists is reported like one with an empty
        // name, as a screen reader has nothing to say in either case.
        if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty())
            aFound.append(path);
    }
    const QList<QQuickItem*> children = aItem->childItems();
    for (QQuickItem* child : children)
        collectUnnamedButtons(child, path, aFound);
}

} // namespace

QStringList ViewBench::unnamedButtons(QQuickItem* aRoot) const
{
    QStringList found;
    collectUnnamedButtons(aRoot, QString(), found);
    return found;
}

QVariantList ViewBench::tabWalkItems(QQuickWindow* aWindow, int aSteps)
{
    QVariantList items;
    if (!aWindow)
        return items;
    for (int step = 0; step < aSteps; ++step) {
        QTest::keyClick(aWindow, Qt::Key_Tab);
        QQuickItem* focus = aWindow->activeFocusItem();
        if (focus)
            QJSEngine::setObjectOwnership(focus, QJSEngine::CppOwnership);
        // A step without a focus item adds a null entry, so the list has aSteps entries and an
        // index is the number of the step.
        items.append(QVariant::fromValue(static_cast<QObject*>(focus)));
    }
    return items;
}

void ViewBench::pressStandardKey(QQuickWindow* aWindow, int aStandardKey)
{
    // The key is given by meaning, such as copy or paste, and Qt turns it into the platform's own
    // shortcut. QML passes the enum value as a plain number.
    if (aWindow)
        QTest::keySequence(aWindow, QKeySequence(QKeySequence::StandardKey(aStandardKey)));
}

QQuickWindow* ViewBench::topLevelWindow(const QString& aTitle) const
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        // The title must match exactly and the window must be visible; of several that fit, the
        // first in Qt's list is returned.
        if (quick && quick->isVisible() && quick->title() == aTitle) {
            QJSEngine::setObjectOwnership(quick, QJSEngine::CppOwnership);
            return quick;
        }
    }
    return nullptr;
}

// Asks the X server itself, as Qt's own idea of a window can run ahead of what the window manager
// has done. An empty map means that there is no window or the platform is not X11; a closed window
// gives both values as false.
QVariantMap ViewBench::windowManagerState(QQuickWindow* aWindow) const
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!aWindow || !x11)
        return {};
    // A closed window has no native window; asking for its id would make one.
    if (!aWindow->handle())
        return {{QStringLiteral("viewable"), false}, {QStringLiteral("focused"), false}};
    xcb_connection_t* connection = x11->connection();
    const auto window = static_cast<xcb_window_t>(aWindow->winId());

    bool viewable = false;
    // Each xcb call sends a request and waits for its reply. A failed request gives null and
    // leaves the value false; a reply belongs to the caller and is released with free, not delete.
    if (auto* attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, window), nullptr)) {
        // Viewable is stricter than mapped: the window's ancestors must be mapped too.
        viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
    }

    bool focused = false;
    // The window manager keeps the id of the active window in this property of the root window.
    // The size passed below leaves out the closing zero of the array.
    static constexpr char kActiveName[] = "_NET_ACTIVE_WINDOW";
    xcb_atom_t activeAtom = XCB_ATOM_NONE;
    // The 1 asks for the atom only if it already exists. Where no program has made it, the answer
    // is XCB_ATOM_NONE and focused stays false.
    if (auto* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, sizeof kActiveName - 1, kActiveName), nullptr)) {
        activeAtom = atom->atom;
        std::free(atom);
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    if (activeAtom != XCB_ATOM_NONE) {
        if (auto* property = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, root, activeAtom, XCB_ATOM_WINDOW, 0, 1),
                nullptr)) {
            // The length is in bytes and a window id takes 4. A property that is not set has
            // length 0 and must not be read.
            if (xcb_get_property_value_length(property) >= 4)
                focused = *static_cast<const xcb_window_t*>(xcb_get_property_value(property)) == window;
            std::free(property);
        }
    }
    return {{QStringLiteral("viewable"), viewable}, {QStringLiteral("focused"), focused}};
}

int ViewBench::startHttpListener()
{
    // Port 0 lets the system choose a free port. A second call finds the listener running and
    // returns the same port; -1 means that it could not listen.
    if (!mHttp.isListening() && !mHttp.listen(QHostAddress::LocalHost, 0))
        return -1;
    return mHttp.serverPort();
}

void ViewBench::startState()
{
    StateManagerKeld::getInstance()->start();
}

// Returns the differing pixels as a share from 0 to 1. A pixel differs when at least one channel
// is off by more than the tolerance: with 24, a red of 100 against 124 passes and against 125 does
// not. Images of different sizes count as wholly different, and aDifference is then left
// untouched.
double ViewBench::differingShare(const QImage& aActual, const QImage& aExpected, int aChannelTolerance,
                                 QImage* aDifference)
{
    if (aActual.size() != aExpected.size())
        return 1.0;
    // Both are brought to one format of 32 bits a pixel, so that the lines below can be read as
    // QRgb whatever the grab or the file delivered.
    const QImage actual = aActual.convertToFormat(QImage::Format_ARGB32);
    const QImage expected = aExpected.convertToFormat(QImage::Format_ARGB32);
    QImage difference(actual.size(), QImage::Format_ARGB32);
    qint64 differing = 0;
    for (int y = 0; y < actual.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        const auto* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        auto* d = reinterpret_cast<QRgb*>(difference.scanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            const bool differs = std::abs(qRed(a[x]) - qRed(e[x])) > aChannelTolerance ||
                                 std::abs(qGreen(a[x]) - qGreen(e[x])) > aChannelTolerance ||
                                 std::abs(qBlue(a[x]) - qBlue(e[x])) > aChannelTolerance ||
                                 std::abs(qAlpha(a[x]) - qAlpha(e[x])) > aChannelTolerance;
            differing += differs ? 1 : 0;
            // Where the images agree, the reference is drawn in grey at a third of its brightness,
            // so the red pixels stand out and their place can still be recognised.
            const int grey = qGray(e[x]) / 3;
            d[x] = differs ? qRgb(255, 0, 0) : qRgb(grey, grey, grey);
        }
    }
    if (aDifference)
        *aDifference = difference;
    const qint64 all = qint64(actual.width()) * actual.height();
    // Two empty images have no pixels to divide by and count as equal.
    return all == 0 ? 0.0 : double(differing) / double(all);
}

bool ViewBench::updatingReferences() const
{
    return qEnvironmentVariable("UPDATE_UI_REFERENCES") == QLatin1String("1");
}

// An empty string means that the window matches; any other result is the text for the failed case.
// The current picture is saved to the screenshot folder in every case, also when it matches, so
// that it can be looked at after the run.
QString ViewBench::compareWithReference(QQuickWindow* aWindow, const QString& aName)
{
    if (!aWindow)
        return QStringLiteral("no window");
    // Rendering differs a little between machines (antialiasing, the GL driver): a channel may
    // move by a few steps and a few edge pixels may change.
    constexpr int channelTolerance = 24;
    // As a share this is 0.3 %: in a window of 800 by 600, 1440 of the 480000 pixels may differ.
    constexpr double allowedShare = 0.003;
    const QImage actual = aWindow->grabWindow();
    const QString reference = referencesFolder() + QLatin1Char('/') + aName + QStringLiteral(".png");
    const QString folder = screenshotFolder();
    QDir().mkpath(folder);
    actual.save(folder + QLatin1Char('/') + aName + QStringLiteral(".png"));
    // In this mode the picture becomes the new reference and nothing is compared, so a case passes
    // unless the file cannot be written.
    if (updatingReferences()) {
        QDir().mkpath(referencesFolder());
        return actual.save(reference) ? QString() : QStringLiteral("cannot write ") + reference;
    }
    const QImage expected(reference);
    // A reference that is missing and one that cannot be read both load as a null image.
    if (expected.isNull())
        return QStringLiteral("no reference ") + reference +
               QStringLiteral(" (UPDATE_UI_REFERENCES=1 writes it)");
    QImage difference;
    const double share = differingShare(actual, expected, channelTolerance, &difference);
    if (share <= allowedShare)
        return {};
    const QString differencePath = folder + QLatin1Char('/') + aName + QStringLiteral(".difference.png");
    // For different sizes differingShare returns before it has drawn anything, so there is no
    // image to save; the two sizes in the message tell the reason.
    if (!difference.isNull())
        difference.save(differencePath);
    return QStringLiteral("%1: %2 % of the pixels differ (size %3x%4, reference %5x%6); difference image %7")
        .arg(aName)
        .arg(share * 100, 0, 'f', 2)
        .arg(actual.width())
        .arg(actual.height())
        .arg(expected.width())
        .arg(expected.height())
        .arg(differencePath);
}

int ViewBench::signInRequests() const
{
    return mServer ? int(mServer->server().count(MSGT_KELD_AUTH_REQ)) : 0;
}

QString ViewBench::lastSignInUser() const
{
    if (!mServer)
        return {};
    QString user;
    for (const keldserver::KeldMessage& message : mServer->server().received()) {
        if (message.code != MSGT_KELD_AUTH_REQ)
            continue;
        TMessageKELD_AUTH_REQ request;
        request.Decode(message.body);
        // Overwritten by each later request, so the last one received remains. Without any request
        // the result is empty.
        user = QString::fromStdString(request.UserName.get());
    }
    return user;
}

// Lays out a Windows profile below the home folder and points LOCALAPPDATA at it. The two files
// hold only a few words of text, enough for a check that they exist but not for opening them as
// databases. The variable stays set for the rest of the process.
void ViewBench::placePreviousClient()
{
    const QString local = QDir::homePath() + QStringLiteral("/AppData/Local");
    const QString folder = local + QStringLiteral("/Talvoro/Meetvane");
    QDir().mkpath(folder);
    for (const char* name : {"/user_zev.sqlite", "/cipher.sqlite"}) {
        QFile file(folder + QLatin1String(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write("previous client");
    }
    qputenv("LOCALAPPDATA", local.toUtf8());
}

// Sets how the next importers behave and installs the factory that makes them; "none" takes the
// factory out again. An empty aFailure means success, and with aHeld they wait for
// releaseMigrator. The state is made once and used again by later calls, so the counts of
// importers made and run go on from one call to the next.
void ViewBench::installMigrator(const QString& aKind, const QVariantList& aProgress, bool aHeld,
                                const QString& aFailure)
{
    if (aKind == QLatin1String("none")) {
        DbMigratorFactory::install(nullptr);
        return;
    }
    if (!mMigration)
        mMigration = std::make_unique<ViewMigration>();
    FakeDbMigrator::Shared& shared = mMigration->shared;
    {
        // An importer from an earlier call may still be using these fields, so they change
        // together under the lock. The block ends before the factory is installed.
        std::lock_guard lock(shared.mutex);
        shared.progress.clear();
        for (const QVariant& step : aProgress)
            shared.progress.append(step.toInt());
        shared.fails = !aFailure.isEmpty();
        if (shared.fails)
            shared.failure = aFailure;
        shared.released = !aHeld;
    }
    // The function holds a reference into mMigration, which is why the destructor clears the
    // factory before that state goes.
    DbMigratorFactory::install([&shared](QObject* aParent) -> DbMigrator* {
        {
            std::lock_guard lock(shared.mutex);
            ++shared.made;
        }
        return new FakeDbMigrator(shared, aParent);
    });
}

void ViewBench::releaseMigrator()
{
    if (mMigration)
        mMigration->shared.release();
}

int ViewBench::migratorRuns() const
{
    if (!mMigration)
        return 0;
    std::lock_guard lock(mMigration->shared.mutex);
    return mMigration->shared.ran;
}

bool ViewBench::makeDatabaseUnderPassword(const QString& aServer, const QString& aUser,
                                          const QString& aPassword)
{
    // The worker finishes what it was given before the files are removed under it.
    settleWorker();
    // The key belongs to the database about to be deleted. Gone from the store, it cannot be tried
    // on the new one, which is opened with the password.
    SecUtility().removeSecret("cipher_token");
    // The whole folder goes, not just one file, so nothing kept beside the old database is left.
    // It must exist again before the new one is made.
    QDir(QFileInfo(ZevUtility::getDatabasePath()).path()).removeRecursively();
    QDir().mkpath(QFileInfo(ZevUtility::getDatabasePath()).path());
    try {
        TSQLite_ChatDB db;
        const int opened = db.openWithKeyStore(ZevUtility::getDatabasePath().toStdString(),
                                               aServer.toStdString(), aUser.toStdString(),
                                               aPassword.toStdString(), false, std::string(), false, true);
        db.closeDB();
        if (opened != 0) {
            qWarning("the database under a password was refused: %d", opened);
            return false;
        }
    } catch (const TSQLite_Exception& e) {
        qWarning("the database under a password cannot be made: %s", e.what());
        return false;
    }
    // The database is stored under the given path with a "4" added, so that file is looked for,
    // not the path itself.
    return QFileInfo::exists(ZevUtility::getDatabasePath() + QStringLiteral("4"));
}

namespace {

// Opens the signed-in profile's chat database as the plug-in keeps it (for writing too when
// aWrite) and hands it, with the profile's server row and owner, to aUse; aFallback when it
// cannot be opened or read or the server is not in it.
template <typename T, typename Use> T useStoredProfile(T aFallback, bool aWrite, Use aUse)
{
    // The profile is the one named by the stored login data, so a client must have signed in
    // before. Without a stored owner id, -1 is passed on.
    const QSettings settings;
    const std::string server = settings.value(QStringLiteral("LoginData/server")).toString().toStdString();
    const std::string user = settings.value(QStringLiteral("LoginData/user")).toString().toStdString();
    const std::string systemId =
        settings.value(QStringLiteral("LoginData/serverID")).toString().toStdString();
    const int owner = settings.value(QStringLiteral("LoginData/ownerID"), -1).toInt();
    try {
        TSQLite_ChatDB db;
        if (db.openWithKeyStore(ZevUtility::getDatabasePath().toStdString(), server, user,
                                SecUtility().loadSecret("cipher_token"), true, std::string(), true,
                                aWrite) != 0)
            return aFallback;
        // The rows are keyed by the server's local row id, so the system id from the settings is
        // first turned into that.
        const std::shared_ptr<TSQLite_Server> serverRow = db.select_Server_bySystemID(systemId);
        // aUse runs while the database is open and its result is converted to the type of
        // aFallback, so it must return a plain value and nothing that still reads from aDb.
        T result = serverRow ? aUse(db, serverRow->id, owner) : aFallback;
        db.closeDB();
        return result;
    } catch (const TSQLite_Exception& e) {
        qWarning("the chat database cannot be used: %s", e.what());
        return aFallback;
    }
}

} // namespace

QString ViewBench::storedMuteEnd(int aDbid)
{
    settleWorker();
    return useStoredProfile(
        QStringLiteral("?"), false, [aDbid](TSQLite_ChatDB& aDb, auto aServer, int aOwner) {
            const std::shared_ptr<TSQLite_Contact> contact = aDb.select_Contact(aServer, aOwner, aDbid);
            // "?" means that the contact or the database was not found; an empty string is a
            // contact found with no mute end stored.
            return contact ? QString::fromStdString(contact->time_until_muted) : QStringLiteral("?");
        });
}

QString ViewBench::storedDraft(int aDbid)
{
    settleWorker();
    return useStoredProfile(QStringLiteral("?"), false,
                            [aDbid](TSQLite_ChatDB& aDb, auto aServer, int aOwner) {
                                const auto chats = aDb.select_Chats(aServer, aOwner, 0);
                                QString draft = QStringLiteral("?");
                                for (int i = 0; chats && i < chats->Count(); ++i) {
                                    const auto* chat = dynamic_cast<const TSQLite_Chat*>(chats->Get(i));
                                    // The query brings the chats of this owner, and the one wanted
                                    // is picked by its id. If none has it, "?" remains, which
                                    // tells a missing chat from an empty draft.
                                    if (chat && chat->db_id == aDbid)
                                        draft = QString::fromStdString(chat->draft);
                                }
                                return draft;
                            });
}

bool ViewBench::storedMessageShown(int aPeer, int aSn)
{
    settleWorker();
    return useStoredProfile(false, false, [aPeer, aSn](TSQLite_ChatDB& aDb, auto aServer, int aOwner) {
        const std::shared_ptr<TSQLite_Msg> message = aDb.select_Msg_FromSN(aServer, aOwner, aPeer, aSn);
        // False for a message that is not stored as well as for a hidden one, so a case that
        // expects false should first have seen the message shown.
        return message && (message->msg_opt & chatdb_values::kMsgOptHidden) == 0;
    });
}

bool ViewBench::storedMessageRead(int aPeer, int aSn)
{
    settleWorker();
    return useStoredProfile(false, false, [aPeer, aSn](TSQLite_ChatDB& aDb, auto aServer, int aOwner) {
        const std::shared_ptr<TSQLite_Msg> message = aDb.select_Msg_FromSN(aServer, aOwner, aPeer, aSn);
        // The flags are bits in one number, so the read bit is tested alone, whatever else is set.
        // A message that is not stored counts as unread.
        return message && (message->msg_flag & chatdb_values::kMsgFlagRead) != 0;
    });
}

// Stores messages by way of the program's own worker, without the server. Each entry is a map in
// which every key may be missing: text fields are then empty, numbers take the defaults given
// here, and the message is an incoming one from aPeer.
void ViewBench::storeMessages(int aPeer, const QVariantList& aMessages)
{
    const QSettings settings;
    const int owner = settings.value(QStringLiteral("LoginData/ownerID"), -1).toInt();
    // Later than anything a test run stored before, a second apart.
    static QDateTime next = QDateTime::currentDateTimeUtc().addSecs(60);
    for (const QVariant& entry : aMessages) {
        const QVariantMap fields = entry.toMap();
        auto message = std::make_shared<TSQLite_Msg>();
        const bool outgoing = fields.value(QStringLiteral("outgoing")).toBool();
        const int sn = fields.value(QStringLiteral("sn"), -1).toInt();
        const int from = fields.value(QStringLiteral("from"), -1).toInt();
        message->peer_id = aPeer;
        // Three cases, with owner 5: from peer 7 to the user the row is 7 to 5; written by the
        // user it is 5 to 7; in group 500 with "from" 7 it is 7 to 500.
        message->src_id = outgoing ? owner : (from != -1 ? from : aPeer);
        // A group's rows are addressed to the group.
        message->dst_id = outgoing || from != -1 ? aPeer : owner;
        message->sn = sn;
        message->parent_sn = fields.value(QStringLiteral("parentSN"), -1).toInt();
        // Without a tag of its own a message gets one from peer and number, such as bench-500-3,
        // so entries without a tag need different numbers if their tags are to differ.
        message->tag = fields.value(QStringLiteral("tag"), QStringLiteral("bench-%1-%2").arg(aPeer).arg(sn))
                           .toString()
                           .toStdString();
        message->kind = fields.value(QStringLiteral("kind"), 0).toInt();
        message->msg = fields.value(QStringLiteral("text")).toString().toStdString();
        std::string time = fields.value(QStringLiteral("time")).toString().toStdString();
        // Only entries without a time use up a second of the running clock, so they keep the order
        // of the list, also over several calls. A given time is stored as written and must have
        // the same format.
        if (time.empty()) {
            time = next.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
            next = next.addSecs(1);
        }
        message->time_send = time;
        message->time_deliv = time;
        message->time_read = time;
        message->msg_flag = outgoing ? 3 : 0;
        message->file_name = fields.value(QStringLiteral("fileName")).toString().toStdString();
        message->file_size = fields.value(QStringLiteral("fileSize"), 0).toString().toStdString();
        message->file_uid = fields.value(QStringLiteral("fileUid")).toString().toStdString();
        message->geopos_lat = fields.value(QStringLiteral("latitude")).toString().toStdString();
        message->geopos_long = fields.value(QStringLiteral("longitude")).toString().toStdString();
        message->vcard_body = fields.value(QStringLiteral("vcard")).toString().toStdString();
        // The signal hands the row to the database worker, so the rows are written on its thread
        // and not here.
        emit ModelManager::getInstance()->insertMessageInDB(message);
    }
    // The worker writes what came in together once it has taken it.
    settleWorker();
    settleWorker();
}

// Passes a contact marked as a group to the model manager, so the chat appears without a message
// from the server. The name goes into one field and user and surname are set empty. The wait at
// the end lets a case read the stored chat right after the call.
void ViewBench::addGroupChat(int aDbid, const QString& aName)
{
    auto group = std::make_shared<TKELDAgentPref>();
    group->SetDbId(aDbid);
    group->SetUser(std::string());
    group->SetNameUNI(aName.toStdString());
    group->SetSurnameUNI(std::string());
    group->SetUserGroup(1);
    auto pool = std::make_shared<TKELDAgentPrefPool>();
    pool->Add(group);
    ModelManager::getInstance()->updateGroupContacts(pool);
    settleWorker();
}

// Reports an upload as started without any transfer behind it; the tag is the one field filled in,
// so it must be that of the message meant.
void ViewBench::startUpload(const QString& aTag)
{
    UploadIdentifier upload;
    upload.tag = aTag;
    ModelManager::getInstance()->onFileTransferUploadStarted(upload);
}

void ViewBench::installFakeTransfers()
{
    // Must come before the client makes its transfer service. The calls below work on the last
    // fake service made and return false while there is none.
    FakeFileTransfer::installFactory();
}

bool ViewBench::failNextUpload(int aCode, const QString& aMessage)
{
    FakeFileTransfer* transfer = FakeFileTransfer::lastMade();
    if (!transfer)
        return false;
    transfer->failNextUpload(aCode, aMessage);
    return true;
}

void ViewBench::sendRecording(const QString& aPath, int aChat)
{
    ModelManager::getInstance()->uploadFileWithDBID(QStringList{aPath}, true, -1, aChat);
}

bool ViewBench::serveFile(const QString& aFileUid, const QString& aContent, int aSteps)
{
    FakeFileTransfer* transfer = FakeFileTransfer::lastMade();
    if (!transfer)
        return false;
    // The number of steps is set before the file is offered, so that a download of it already
    // reports its progress in that many.
    transfer->setProgressSteps(aSteps);
    transfer->serve(aFileUid, aContent.toUtf8());
    return true;
}

bool ViewBench::holdTransfers()
{
    FakeFileTransfer* transfer = FakeFileTransfer::lastMade();
    if (!transfer)
        return false;
    // Stays in force for this service until releaseTransfers, so a case that holds transfers
    // should also release them.
    transfer->hold();
    return true;
}

bool ViewBench::releaseTransfers()
{
    FakeFileTransfer* transfer = FakeFileTransfer::lastMade();
    if (!transfer)
        return false;
    transfer->release();
    return true;
}

QString ViewBench::writeChatFile(int aPeer, const QString& aName, const QString& aContent)
{
    const QSettings settings;
    const int owner = settings.value(QStringLiteral("LoginData/ownerID"), -1).toInt();
    const QString user = settings.value(QStringLiteral("LoginData/user")).toString();
    // The path comes from the same helper the program uses for downloads, with owner, user and
    // peer in it, so the file lies where a finished download of that chat would. It therefore
    // needs the login data of a signed-in user.
    const QString path = ZevUtility::getDownloadFilePath(owner, aPeer, user, aName, true);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(aContent.toUtf8());
    return path;
}

int ViewBench::consoleCount(const QString& aText) const
{
    QMutexLocker lock(&sWarningsLock);
    // Counts lines that contain the text, not occurrences: a line with the text twice counts once.
    // takeWarnings does not reduce this count.
    return static_cast<int>(std::count_if(sConsole.cbegin(), sConsole.cend(),
                                          [&aText](const QString& aLine) { return aLine.contains(aText); }));
}

void ViewBench::setClipboardText(const QString& aText)
{
    QGuiApplication::clipboard()->setText(aText);
}

void ViewBench::setClipboardFiles(const QStringList& aPaths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : aPaths)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    // The paths go in as text beside the URLs, as file managers do, so a case can check which of
    // the two a paste prefers.
    data->setText(aPaths.join(QLatin1Char('\n')));
    // The clipboard takes over the data object, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

void ViewBench::setClipboardImage(int aWidth, int aHeight, const QString& aText)
{
    QImage image(aWidth, aHeight, QImage::Format_RGB32);
    // A single fixed colour makes the pasted image easy to recognise by any one of its pixels.
    image.fill(QColor(40, 120, 200));
    auto* data = new QMimeData;
    data->setImageData(image);
    // With a text the clipboard offers both forms at once; without one it holds the image alone.
    if (!aText.isEmpty())
        data->setText(aText);
    QGuiApplication::clipboard()->setMimeData(data);
}

// Puts a plain file where the folder for pasted files belongs, so that the folder cannot be made
// and a paste has to deal with the failure. An existing folder is deleted with its contents first.
void ViewBench::blockPastedFiles()
{
    const QString folder = ClipboardHelper::pastedFilesFolder();
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
    // When the helper names no folder, the path is built from the temporary folder and the user's
    // id, the same one that unblockPastedFiles and pastedFiles use.
    QFile block(folder.isEmpty()
                    ? QDir::tempPath() + QStringLiteral("/talvoro-pasted-") + QString::number(::geteuid())
                    : folder);
    if (block.open(QIODevice::WriteOnly))
        block.write("not a folder");
}

void ViewBench::unblockPastedFiles()
{
    // Removes a file only: if a real folder is there again, the call fails and leaves it alone.
    QFile::remove(QDir::tempPath() + QStringLiteral("/talvoro-pasted-") + QString::number(::geteuid()));
}

QStringList ViewBench::pastedFiles() const
{
    // Sorted by name, so the result does not depend on the order of the file system. A missing
    // folder, or the blocking file in its place, gives an empty list.
    return QDir(QDir::tempPath() + QStringLiteral("/talvoro-pasted-") + QString::number(::geteuid()))
        .entryList(QDir::Files, QDir::Name);
}

bool ViewBench::databaseFolderExists() const
{
    // Not through the utility's path, which makes the folder.
    return QFileInfo(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                     QStringLiteral("/database"))
        .isDir();
}

// Returns once the database worker has handled everything posted to it before this call: an empty
// function is queued on its thread and waited for. Work that the worker posts to itself meanwhile
// comes after that function, so a second call is needed for it. Calling this from the worker's own
// thread would wait for ever. Without a plug-in or a worker it returns at once.
void ViewBench::settleWorker()
{
    auto* factory = mPlugin ? mPlugin->findChild<DependencyFactory*>() : nullptr;
    if (factory && factory->dbManager())
        QMetaObject::invokeMethod(
            factory->dbManager(), [] {}, Qt::BlockingQueuedConnection);
}

void ViewBench::installPromptLayer()
{
    OpenAIRepositoryFactory::install(
        [this](const QString& aToken, const QString& aEndpoint, QObject* aParent) {
            auto* layer = new RecordingPromptLayer(aToken, aEndpoint, aParent);
            // Each new layer replaces the one before, so requests and answers concern the latest
            // one made.
            mPromptLayer = layer;
            return layer;
        });
}

QVariantList ViewBench::promptRequests() const
{
    QVariantList requests;
    // An empty list means no requests or no layer made yet.
    if (!mPromptLayer)
        return requests;
    for (const RecordingPromptLayer::Request& request : mPromptLayer->requests) {
        requests.append(QVariantMap{{QStringLiteral("kind"), request.kind},
                                    {QStringLiteral("language"), request.language},
                                    {QStringLiteral("text"), request.text},
                                    {QStringLiteral("chat"), request.chat}});
    }
    return requests;
}

void ViewBench::answerPrompt(const QString& aText, int aChat)
{
    if (mPromptLayer)
        emit mPromptLayer->openAIResult(aText, aChat);
    else
        qWarning("no prompt layer was installed");
}

void ViewBench::placeCursor(QQuickItem* aItem, qreal aX, qreal aY)
{
    if (!aItem || !aItem->window())
        return;
    // The system's cursor is moved, so hover effects come about as with a real mouse. The position
    // is given in the item's own coordinates, and the window's screen is named because there may
    // be several.
    QCursor::setPos(aItem->window()->screen(), aItem->mapToGlobal(QPointF(aX, aY)).toPoint());
}

// Writes the calls straight into the database through a connection of its own, opened for writing,
// and not through the worker as storeMessages does. A view that has already loaded its calls is
// not told of them. False means that the profile could not be opened or its server row was not
// found.
bool ViewBench::storeCalls(const QVariantList& aCalls)
{
    return useStoredProfile(false, true, [&aCalls](TSQLite_ChatDB& aDb, auto aServer, int aOwner) {
        for (const QVariant& entry : aCalls) {
            const QVariantMap fields = entry.toMap();
            auto call = std::make_shared<TSQLite_Call>();
            call->req_id = fields.value(QStringLiteral("reqID")).toInt();
            call->src_id = fields.value(QStringLiteral("src")).toInt();
            QStringList parties;
            // The parties are kept in one text field: 7 and 9 become "7, 9".
            for (const QVariant& party : fields.value(QStringLiteral("dst")).toList())
                parties.append(QString::number(party.toInt()));
            call->dst_ids = parties.join(QStringLiteral(", ")).toStdString();
            call->conf_name = fields.value(QStringLiteral("confName")).toString().toStdString();
            call->conf_title = fields.value(QStringLiteral("confTitle")).toString().toStdString();
            call->video_enable = fields.value(QStringLiteral("video")).toBool() ? 1 : 0;
            call->outcome = fields.value(QStringLiteral("outcome")).toInt();
            // Times are converted to the form the database keeps, so a case gives them as the
            // models write them.
            call->time_start = ModelConverter::toDbDateTime(fields.value(QStringLiteral("start")).toString());
            call->time_end = ModelConverter::toDbDateTime(fields.value(QStringLiteral("end")).toString());
            aDb.insert_Call(aServer, aOwner, call);
        }
        return true;
    });
}
