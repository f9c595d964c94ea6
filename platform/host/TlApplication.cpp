/*
 * Ties the host's lock file, IPC server, heartbeat and event handling into one application object.
 * startHost takes the own lock, listens under the own name and then watches the other peers. Bytes
 * from a peer are decoded, filtered by type and posted to the object itself, so they reach
 * customEvent like locally posted events; there the dispatcher's receiver gets the event first and
 * handleHostEvent second. Outgoing events go through sendIpcEvent, which checks the peer's lock
 * before it uses the socket. A refused lock folder leaves the object alive but makes startHost and
 * the peer check fail.
 */
#include "host/TlApplication.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLockFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <sys/stat.h>
#include <unistd.h>

namespace Tl {

namespace {

const QMap<quint8, QString>& peerTable()
{
    static const QMap<quint8, QString> table = {{1, QStringLiteral("chat")}, {2, QStringLiteral("conf")}};
    return table;
}
const bool kPeerTableBuilt = !peerTable().isEmpty();

const std::string kLoggerName = "tlapp";

std::shared_ptr<spdlog::logger> applicationLogger()
{
    // Registering a name twice makes spdlog throw, so a second application object in the same
    // process reuses the registered logger.
    if (auto existing = spdlog::get(kLoggerName))
        return existing;
    auto logger = std::make_shared<spdlog::logger>(kLoggerName,
                                                   std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
    logger->set_level(spdlog::level::info);
    spdlog::register_logger(logger);
    return logger;
}

std::string text(const QString& aText)
{
    return aText.toStdString();
}

// The lock folder holds the peers' sockets and locks: whoever may change it can stand in for a
// peer and read what is sent to it. A new one is made the user's alone, whatever the umask; an
// existing one is used only when it is a folder (not a link) of the user's own that is not open to
// others, as the key file of the protected store. Returns why the folder is refused, or an empty
// text.
QString makePrivateFolder(const QString& aFolder)
{
    const QByteArray path = QFile::encodeName(aFolder);
    struct stat status
    {
    };
    // lstat describes a link itself rather than its target, which is what lets the link test below
    // work.
    if (::lstat(path.constData(), &status) != 0) {
        if (!QDir().mkpath(aFolder) || ::chmod(path.constData(), 0700) != 0)
            return QStringLiteral("it cannot be made");
        if (::lstat(path.constData(), &status) != 0)
            return QStringLiteral("it cannot be read");
    }
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("it is a link");
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("it is not a folder");
    if (status.st_uid != ::geteuid())
        return QStringLiteral("it is not the user's own");
    // Any permission bit for group or others refuses the folder: 0700 leaves 0, while 0750 leaves
    // 0050.
    if ((status.st_mode & 0077) != 0)
        return QStringLiteral("it is open to others");
    return QString();
}

} // namespace

Application::Options Application::Options::fromArguments(int aArgc, char** aArgv, quint8 aRunningMode)
{
    Options options;
    options.runningMode = aRunningMode;
    // Stops one short of the end because each option needs a value after it: a trailing
    // "--lock-folder" is ignored.
    for (int i = 1; i + 1 < aArgc; ++i) {
        const QString value = QString::fromLocal8Bit(aArgv[i + 1]);
        if (qstrcmp(aArgv[i], "--lock-folder") == 0) {
            options.lockFolder = value;
        } else if (qstrcmp(aArgv[i], "--heartbeat-ms") == 0) {
            // toInt gives 0 for text that is no number, so "abc" as well as "0" or "-5" leaves the
            // default interval.
            const int interval = value.toInt();
            if (interval > 0)
                options.heartbeatIntervalMs = interval;
        }
    }
    return options;
}

Application::Application(int& aArgc, char** aArgv) : Application(aArgc, aArgv, Options()) {}

Application::Application(int& aArgc, char** aArgv, const Options& aOptions)
    : QApplication(aArgc, aArgv), mRunningMode(aOptions.runningMode), mLogger(applicationLogger()),
      mLockFolder(aOptions.lockFolder.isEmpty() ? defaultLockFolder() : aOptions.lockFolder),
      mHeartbeatIntervalMs(aOptions.heartbeatIntervalMs)
{
    (void)kPeerTableBuilt;
    // A refusal does not stop construction; the stored reason is what startHost and
    // isIpcPeerRunning test later.
    mLockFolderRefusal = makePrivateFolder(mLockFolder);
    if (!mLockFolderRefusal.isEmpty())
        mLogger->error("Application: the lock folder {} is refused: {}", text(mLockFolder),
                       text(mLockFolderRefusal));
    mSettings = new Settings(this);
    mIpcHandler = new IPCHandler(this);
    mIpcHandler->setSocketFolder(mLockFolder);
    mHeartBeater = new HeartBeater(this);
    mProcessController = new ProcessController(this);
}

Application::~Application()
{
    // The server stops listening before the lock is released; the other way round, a new instance
    // could take the lock while this one still serves the name. The helpers are child objects and
    // outlive this body.
    mIpcHandler->shutdown();
    if (mOwnLock)
        mOwnLock->unlock();
}

QString Application::ownName() const
{
    return mRunningMode < 100 ? QStringLiteral("chat") : QStringLiteral("conf");
}

QString Application::peerName(quint8 aId)
{
    return peerTable().value(aId);
}

QString Application::defaultLockFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/talvoro");
}

bool Application::isPeerEventType(int aType)
{
    // The range test rests on the numeric order of the event types: a type given a value between
    // Started and Duplicated is accepted from peers without a change here.
    return aType == Event::Finished || (aType >= Event::Started && aType <= Event::Duplicated);
}

void Application::setEventDispatcher(EventDispatcher* aDispatcher)
{
    // The guarded pointer turns null when the dispatcher is destroyed, and from then on a new one
    // can be set.
    if (mEventDispatcher) {
        mLogger->warn("Sendaro event dispatcher already set");
        return;
    }
    mEventDispatcher = aDispatcher;
}

bool Application::sendIpcEvent(quint8 aDestination, quint16 aType, QList<QVariant> aArgs)
{
    const QString destination = peerName(aDestination);
    const QString type = Event::typeName(aType);
    mLogger->debug("Application::sendIpcEvent To: {} Type: {}", text(destination), text(type));
    // An unknown id has an empty name, so it is turned away before a lock path is built from it.
    if (!peerTable().contains(aDestination)) {
        mLogger->debug("Application::sendIpcEvent Internal error sending ipc event to {}", text(destination));
        return false;
    }
    if (!isIpcPeerRunning(aDestination)) {
        mLogger->warn("Application::sendIpcEvent Ipc Destination unreachable: {}", text(destination));
        return false;
    }
    mLogger->debug("Application::sendIpcEvent Sending: {} To: {}", text(type), text(destination));
    const Event event(aType, std::move(aArgs));
    return mIpcHandler->send(destination, event.toByteArray());
}

// Tests the peer by trying to take its lock: success means nobody holds it, and a lock failure
// means the peer runs. The answer describes this moment only, since a peer can start or end right
// after.
bool Application::isIpcPeerRunning(quint8 aId)
{
    const QString name = peerName(aId);
    if (!mLockFolderRefusal.isEmpty())
        return false;
    const QString path = mLockFolder + QStringLiteral("/.") + name + QStringLiteral(".lock");
    QLockFile lock(path);
    // Stale only when the recorded process has ended, never by age.
    lock.setStaleLockTime(0);
    if (lock.tryLock(10)) {
        // Released at once, since holding it would keep the peer from starting and make it look
        // alive to others.
        lock.unlock();
        mLogger->trace("Application::isIpcPeerRunning appLockCheck: {} is NOT holding the lock", text(name));
        return false;
    }
    switch (lock.error()) {
    case QLockFile::LockFailedError:
        mLogger->trace("Application::isIpcPeerRunning appLockCheck: {} is holding the lock", text(name));
        return true;
    case QLockFile::PermissionError:
        mLogger->warn("Application::isIpcPeerRunning appLockCheck: Permission error accessing lockfile {}",
                      text(path));
        return false;
    default:
        mLogger->warn("Application::isIpcPeerRunning appLockCheck: Unknown error checking lock for {} : {}",
                      text(name), static_cast<int>(lock.error()));
        return false;
    }
}

bool Application::startHost(QString* aError)
{
    auto fail = [&](const QString& aReason) {
        mLogger->error("Application: {}", text(aReason));
        if (aError)
            *aError = aReason;
        return false;
    };
    const QString name = ownName();
    if (!mLockFolderRefusal.isEmpty())
        return fail(QStringLiteral("the lock folder %1 is refused: %2").arg(mLockFolder, mLockFolderRefusal));
    mOwnLock =
        std::make_unique<QLockFile>(mLockFolder + QStringLiteral("/.") + name + QStringLiteral(".lock"));
    mOwnLock->setStaleLockTime(0);
    // A restarted host waits a moment for the instance that started it to let go.
    if (!mOwnLock->tryLock(5000)) {
        mOwnLock.reset();
        return fail(QStringLiteral("another %1 holds the lock in %2").arg(name, mLockFolder));
    }
    // Private to the user whatever the umask, like the folder around it.
    QFile::setPermissions(mOwnLock->fileName(), QFile::ReadOwner | QFile::WriteOwner);
    // Listening comes after the lock is held, because listen may remove a leftover socket of this
    // name, which would cut off a live instance.
    if (!mIpcHandler->listen(name))
        return fail(QStringLiteral("cannot serve %1: %2").arg(name, mIpcHandler->server()->errorString()));
    connect(mIpcHandler, &IPCHandler::dataReceived, this, &Application::onIpcHandlerDataReceived,
            Qt::UniqueConnection);
    connect(mHeartBeater, &HeartBeater::heartBeated, this, &Application::onHeartBeated, Qt::UniqueConnection);
    connect(mHeartBeater, &HeartBeater::heartStopped, this, &Application::onHeartStopped,
            Qt::UniqueConnection);
    for (auto it = peerTable().cbegin(); it != peerTable().cend(); ++it) {
        if (it.value() == name)
            continue;
        const quint8 id = it.key();
        mHeartBeater->watch(
            it.value(), [this, id] { return isIpcPeerRunning(id); }, mHeartbeatIntervalMs);
    }
    mLogger->info("Application: {} serves its IPC in {}", text(name), text(mLockFolder));
    return true;
}

void Application::onIpcHandlerDataReceived(QByteArray aData)
{
    QDataStream::Status status = QDataStream::Ok;
    Event* event = Event::fromByteArray(aData, &status);
    if (status != QDataStream::Ok) {
        mLogger->warn("Application: dropping {} bytes of damaged IPC data", aData.size());
        // Until postEvent takes it over, the event belongs to this function, so both ways of
        // dropping it delete it.
        delete event;
        return;
    }
    if (!isPeerEventType(event->type())) {
        mLogger->warn("Application: dropping an IPC event of type {} ({}), which peers do not send",
                      static_cast<int>(event->type()), text(Event::typeName(event->type())));
        delete event;
        return;
    }
    // The queue owns the event from here and deletes it after delivery; handling starts later,
    // when the event loop reaches it.
    postEvent(this, event);
}

void Application::onHeartBeated(QString aAliveApp)
{
    const auto& table = peerTable();
    // The signal carries a name but sendIpcEvent wants an id, so the table is searched backwards:
    // "conf" gives 2. A name not in the table sends nothing.
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (it.value() == aAliveApp) {
            sendIpcEvent(it.key(), Event::Heartbeat,
                         {ownName(), QVariant::fromValue<qint64>(applicationPid())});
            return;
        }
    }
}

void Application::onHeartStopped(QString aDeadApp)
{
    // Posted rather than handled here, so the dispatcher's receiver can see it as well as the
    // host.
    postEvent(this, new Event(Event::Stopped, {aDeadApp}));
}

void Application::customEvent(QEvent* aEvent)
{
    auto* event = Event::isEvent(aEvent) ? dynamic_cast<Event*>(aEvent) : nullptr;
    if (!event) {
        QApplication::customEvent(aEvent);
        return;
    }
    if (mEventDispatcher) {
        // sendEvent delivers at once and does not take ownership, so the event is still valid for
        // handleHostEvent, which runs whether or not a receiver was found.
        if (QObject* receiver = mEventDispatcher->eventHandler(event->type()))
            sendEvent(receiver, event);
    }
    handleHostEvent(*event);
}

void Application::handleHostEvent(const Event& aEvent)
{
    // The arguments of Start and RunningConf carry the sign-in token: log lines give the type
    // and the number of arguments only.
    const int type = aEvent.type();
    if (type == Event::Show || type == Event::Start || type == Event::Restart || type == Event::Stopped)
        emit hostEventHandled(type, int(aEvent.args().size()));
    switch (type) {
    case Event::Show:
        mLogger->debug("Application: Show");
        emit showMainWindowRequested();
        break;
    case Event::Start: {
        mLogger->info("Application: Start with {} argument(s)", aEvent.args().size());
        if (mStartCommand.isEmpty()) {
            mHandled.append({type, aEvent.args()});
            break;
        }
        // The conference string after "-q" carries the sign-in token: it goes to the program's
        // standard input, and "-" stands in its place on the command line, which every local
        // user can read.
        QStringList arguments;
        QByteArray conferenceString;
        for (const QVariant& arg : aEvent.args()) {
            // Looks at the last argument already copied: "-q", "abc", "-v" becomes "-q", "-", "-v"
            // with "abc" as standard input. With no "-q", conferenceString stays empty and start
            // opens no pipe.
            if (!arguments.isEmpty() && arguments.last() == QLatin1String("-q") &&
                conferenceString.isEmpty()) {
                conferenceString = arg.toString().toUtf8();
                arguments.append(QStringLiteral("-"));
                continue;
            }
            arguments.append(arg.toString());
        }
        if (!mProcessController->start(mStartCommand, arguments, conferenceString))
            mLogger->warn("Application: Start could not run {}", text(mStartCommand));
        break;
    }
    case Event::Restart:
        mLogger->info("Application: Restart");
        // mid(1) drops the program path, which startDetached gets separately. The new process can
        // wait up to 5 seconds in startHost for the lock this one gives up as it ends.
        if (!QProcess::startDetached(applicationFilePath(), arguments().mid(1)))
            mLogger->warn("Application: Restart could not start {}", text(applicationFilePath()));
        quit();
        break;
    case Event::Stopped:
        mLogger->info("Application: Stopped with {} argument(s)", aEvent.args().size());
        mHandled.append({type, aEvent.args()});
        break;
    default:
        break;
    }
}

} // namespace Tl
