#include "plugin/NotificationManager.h"

#include "desktop/TopMost.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "managers/ModelManager.h"
#include "models/AudioUtility.h"
#include "models/Call.h"
#include "models/Contact.h"
#include "models/NotificationList.h"
#include "models/NotificationProxyList.h"
#include "models/ZevUtility.h"
#include "plugin/CallManager.h"
#include "plugin/SettingsManager.h"
#include "plugin/StateManagerKeld.h"

#include <QAudioOutput>
#include <QDebug>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <spdlog/spdlog.h>

#include <atomic>
#include <exception>

const QString NotificationManager::outgoingCallID = QStringLiteral("outgoing_call");
const QString NotificationManager::outgoingCallSound = QStringLiteral("qrc:/sounds/phone.waiting.wav");
const QString NotificationManager::notificationsWindowUrl =
    QStringLiteral("qrc:/qt/qml/chat/qml/Notifications/NotificationsWindow.qml");

namespace {

// The flag bit of a message that must not be announced.
constexpr int kSilentFlag = 4;
// Kinds that never notify.
constexpr int kNeverNotifiedKinds[] = {10, 11};
constexpr int kFirstGroupEventKind = 20;
constexpr int kLastGroupEventKind = 26;

QString fromUtf8(const std::string& aText)
{
    return QString::fromUtf8(aText.data(), qsizetype(aText.size()));
}

// What notifyMessage reads of a received message.
struct ReceivedFields
{
    int kind = 0;
    int sourceID = -1;
    int destinationID = -1;
    QString senderName;
    int serialNumber = -1;
    int flag = 0;
    QString sendTime;
    QString text;
};

ReceivedFields readFields(TMessageKELD_CHAT& aMessage)
{
    ReceivedFields fields;
    fields.kind = aMessage.Kind.get();
    fields.sourceID = aMessage.RealSrcID.get();
    fields.destinationID = aMessage.DstID.get();
    fields.senderName = fromUtf8(aMessage.SrcNameUNI.get());
    fields.serialNumber = aMessage.SN.get();
    fields.flag = aMessage.Flag.get();
    fields.sendTime = QString::fromStdString(aMessage.TimeSend.get());
    fields.text = fromUtf8(aMessage.MsgUNI.get());
    return fields;
}

} // namespace

namespace {
// Set once the instance is made, for callers that must not make it.
std::atomic<NotificationManager*> gNotificationManager{nullptr};
} // namespace

NotificationManager* NotificationManager::getInstance(QQmlEngine* aEngine)
{
    static NotificationManager* const instance = [aEngine] {
        auto* made = new NotificationManager(aEngine);
        gNotificationManager = made;
        return made;
    }();
    return instance;
}

NotificationManager* NotificationManager::existingInstance()
{
    return gNotificationManager.load();
}

NotificationManager::NotificationManager(QQmlEngine* aEngine) : QObject(nullptr), mEngine(aEngine)
{
    mList = std::make_shared<NotificationList>();
    mProxy = std::make_shared<NotificationProxyList>();
    mProxy->setSourceModel(mList.get());
    mCallProxy = std::make_shared<CallNotificationProxyList>();
    mCallProxy->setSourceModel(mList.get());

    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The screen of the start-up is followed like every later primary screen.
        trackScreen(QGuiApplication::primaryScreen());
        connect(app, &QGuiApplication::primaryScreenChanged, this,
                &NotificationManager::onPrimaryScreenChanged);
        // Without a window manager nothing keeps the window in the band on top: one of the
        // application's windows brought forward (a card or the tray opening the main window)
        // would cover the cards until the next one arrived.
        connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow* aFocused) {
            if (mWindow && aFocused && aFocused != mWindow.data() && mWindow->isVisible())
                desktop::raiseToTopMostWithoutActivation(mWindow.data());
        });
    }
    connect(CallManager::getInstance(), &CallManager::receivingCall, this, &NotificationManager::notifyCall);
    if (StateManagerKeld* state = StateManagerKeld::getInstance())
        connect(state, &StateManagerKeld::receivedMessage, this, &NotificationManager::notifyMessage);
    connect(this, &NotificationManager::stopCallSoundRequested, this, &NotificationManager::stopCallSound,
            Qt::QueuedConnection);
    SettingsManager* settings = SettingsManager::getInstance();
    connect(settings, &SettingsManager::msgNotifSoundChanged, this,
            &NotificationManager::onMsgNotifSoundChanged);
    connect(settings, &SettingsManager::callNotifSoundChanged, this,
            &NotificationManager::onCallNotifSoundChanged);
    connect(mProxy.get(), &QAbstractItemModel::rowsInserted, this,
            &NotificationManager::onNotificationsRowsChanged);
    // The window's list view reports its count only when the count differs between two of its
    // layouts: a row added and withdrawn before the view laid it out is never reported, and the
    // window would stay shown with no rows. The last row leaving hides the window here as well;
    // queued, since the list announces a removal under its own lock.
    connect(mProxy.get(), &QAbstractItemModel::rowsRemoved, this,
            &NotificationManager::onNotificationsRowsChanged, Qt::QueuedConnection);
    QTimer::singleShot(0, this, [this] {
        if (!mWindowWaitsForFrame)
            ensureNotificationsWindow();
    });
}

void NotificationManager::makeWindowAfterFirstFrameOf(QQuickWindow* aWindow)
{
    if (mWindow || !aWindow)
        return;
    mWindowWaitsForFrame = true;
    const auto make = [this] {
        mWindowWaitsForFrame = false;
        ensureNotificationsWindow();
        // A notification that came before has its window now.
        onNotificationsRowsChanged();
    };
    if (aWindow->visibility() == QWindow::Hidden || aWindow->visibility() == QWindow::Minimized) {
        QTimer::singleShot(0, this, make);
        return;
    }
    auto connections = std::make_shared<std::pair<QMetaObject::Connection, QMetaObject::Connection>>();
    const auto once = [connections, make] {
        // A second signal already queued finds both connections undone.
        const bool first = QObject::disconnect(connections->first);
        QObject::disconnect(connections->second);
        if (first)
            make();
    };
    connections->first = connect(aWindow, &QQuickWindow::frameSwapped, this, once, Qt::QueuedConnection);
    connections->second = connect(
        aWindow, &QWindow::visibilityChanged, this,
        [once](QWindow::Visibility aState) {
            if (aState == QWindow::Hidden || aState == QWindow::Minimized)
                once();
        },
        Qt::QueuedConnection);
}

// A player on the output device of the moment, its errors logged under its name.
QMediaPlayer* NotificationManager::makePlayer(const char* aName, QAudioOutput*& aOutput)
{
    auto* player = new QMediaPlayer(this);
    aOutput = new QAudioOutput(AudioUtility::getOutputAudioDevice(), this);
    player->setAudioOutput(aOutput);
    const std::string name = aName;
    connect(player, &QMediaPlayer::errorOccurred, this, [name](QMediaPlayer::Error aError, const QString& aText) {
        spdlog::error("NotificationManager: {} player error {}: {}", name, int(aError), aText.toStdString());
    });
    return player;
}

void NotificationManager::ensurePlayers()
{
    if (mMessagePlayer)
        return;
    mMessagePlayer = makePlayer("message", mMessageOutput);
    mMediaDevices = new QMediaDevices(this);
    connect(mMediaDevices, &QMediaDevices::audioOutputsChanged, this,
            &NotificationManager::onAudioOutputsChanged);
    const QString messageSound = SettingsManager::getInstance()->msgNotifSound();
    if (!messageSound.isEmpty())
        mMessagePlayer->setSource(QUrl(messageSound));
}

// Every ring gets a player of its own, and a stop ends it. The media back end's player, used
// again for another sound right after a stop, could feed the old sound's bytes to the new one's
// decoder (an error, and no ring), and a stop while the stream was still starting could leave it
// playing; a player's end takes its stream off the sound server.
void NotificationManager::startCallPlayer(const QString& aSound)
{
    endCallPlayer();
    mCallPlayer = makePlayer("call", mCallOutput);
    mCallPlayer->setSource(QUrl(aSound));
    mCallPlayer->setLoops(QMediaPlayer::Infinite);
    mCallPlayer->play();
}

void NotificationManager::endCallPlayer()
{
    if (!mCallPlayer)
        return;
    mCallPlayer->disconnect(this);
    mCallPlayer->stop();
    delete mCallPlayer;
    delete mCallOutput;
    mCallPlayer = nullptr;
    mCallOutput = nullptr;
}

QQuickWindow* NotificationManager::notificationsWindow() const
{
    return mWindow.data();
}

QScreen* NotificationManager::trackedScreen() const
{
    return mPrimaryScreen.data();
}

QRect NotificationManager::primaryScreen() const
{
    return mPrimaryScreen ? mPrimaryScreen->availableGeometry() : QRect();
}

void NotificationManager::add(const std::shared_ptr<Notification>& aNotification)
{
    mList->addNotification(aNotification);
    emit notificationsChanged();
}

void NotificationManager::notifyMessage(std::shared_ptr<TMessageKELD_CHAT> aMessage)
{
    spdlog::debug("NotificationManager::notifyMessage");
    if (!aMessage)
        return;
    ReceivedFields fields;
    try {
        fields = readFields(*aMessage);
    } catch (const std::exception& aError) {
        // A field without a value: the message cannot be announced, the client goes on.
        spdlog::warn("NotificationManager::notifyMessage: unreadable message skipped: {}", aError.what());
        return;
    }
    for (int kind : kNeverNotifiedKinds) {
        if (fields.kind == kind)
            return;
    }
    StateManagerKeld* state = StateManagerKeld::getInstance();
    const int owner = state ? state->personalDBID() : -1;
    const bool isGroup = fields.destinationID != owner;
    const int chatID = isGroup ? fields.destinationID : fields.sourceID;

    ModelManager* models = ModelManager::getInstance();
    const std::shared_ptr<Contact> contact = models ? models->getPossibleContactWithDBID(chatID) : nullptr;
    if (models && models->isChatLoaded(chatID) && models->isChatVisible(chatID)) {
        spdlog::debug("NotificationManager::notifyMessage Chat is open and focused, don't notify");
        return;
    }
    if (contact && contact->isMuted()) {
        spdlog::debug("NotificationManager::notifyMessage Chat is muted, don't notify");
        return;
    }
    QString title = isGroup && contact ? contact->displayName() : fields.senderName;
    if (fields.sourceID == owner || (fields.flag & kSilentFlag) != 0)
        return;

    const bool fromServer = fields.serialNumber == -1;
    const NotifType type = fromServer ? ServiceType : MessageType;
    const QString groupPrefix = isGroup ? fields.senderName + QStringLiteral(": ") : QString();
    QString body = groupPrefix + fields.text;
    if (fields.kind != 0 && !fromServer) {
        const bool groupEvent = fields.kind >= kFirstGroupEventKind && fields.kind <= kLastGroupEventKind;
        // A group event's text is its payload (the member records): it is read whole, and the
        // group prefix goes in front of the event's text instead.
        body = ZevUtility::getMessagePreview(fields.kind, false, fields.senderName, fields.sourceID, owner,
                                             groupEvent ? fields.text : body);
        if (groupEvent)
            body = groupPrefix + body;
    }
    qDebug() << "dstID:" << fields.destinationID << "OwnerID:" << owner;
    qDebug() << "isGroup:" << isGroup;

    QString id;
    if (fromServer)
        id = QStringLiteral("server_") + QString::number(mServerCounter++);
    else
        id = QString::number(fields.serialNumber);
    const QDateTime moment = QDateTime::fromString(fields.sendTime, Qt::TextDate);

    QString senderName = fields.senderName;
    if (fromServer) {
        senderName.clear();
        title.clear();
        body.remove(QStringLiteral("\r\n"));
        const QString lead = QStringLiteral("Message:");
        if (body.startsWith(lead))
            body.remove(0, lead.size());
    }
    add(std::make_shared<Notification>(id, fields.sourceID, chatID, isGroup, title, senderName, body,
                                       Notification::NType(type), moment));
    playMessageNotificationSound();
}

void NotificationManager::notifyCall(std::shared_ptr<Call> aCall)
{
    if (!aCall)
        return;
    const bool video = aCall->isVideoEnabled();
    const QString kind = video ? QStringLiteral("video") : QStringLiteral("audio");
    const NotifType type = video ? VideoCallType : AudioCallType;
    const QString body = QStringLiteral("Sendaro ") + kind + QStringLiteral(" call");
    const int peer = aCall->sharedContact() ? aCall->sharedContact()->DBID() : -1;
    const QString name = aCall->displayName();
    add(std::make_shared<Notification>(QString::number(aCall->reqID()), peer, peer, false, name, name, body,
                                       Notification::NType(type), QDateTime()));
    playCallSound(false);
}

void NotificationManager::notifyOutgoingCall(std::shared_ptr<Call> aCall, ContactsListPtr aContacts)
{
    if (!aCall)
        return;
    const QString title = QStringLiteral("Outgoing ") +
                          (aCall->isVideoEnabled() ? QStringLiteral("video") : QStringLiteral("audio")) +
                          QStringLiteral(" call");
    QStringList names;
    if (aContacts) {
        for (const std::shared_ptr<Contact>& contact : *aContacts) {
            if (contact)
                names << contact->displayName();
        }
    }
    const QString body = QStringLiteral("Calling ") + names.join(QStringLiteral(", "));
    const int peer = aCall->sharedContact() ? aCall->sharedContact()->DBID() : -1;
    add(std::make_shared<Notification>(outgoingCallID, peer, peer, false, title, title, body,
                                       Notification::OutgoingCallType, QDateTime()));
    onNotificationsRowsChanged();
    playCallSound(true);
}

void NotificationManager::notifyService(QString aTitle, QString aText)
{
    const QString id = QStringLiteral("service_") + QString::number(mServiceCounter++);
    add(std::make_shared<Notification>(id, -1, -1, false, QString(), aTitle, aText, Notification::ServiceType,
                                       QDateTime::currentDateTime()));
    playMessageNotificationSound();
}

void NotificationManager::dismissNotificationWithID(QString aID)
{
    const std::shared_ptr<Notification> held = mList->getNotification(aID);
    if (!held)
        return;
    const Notification::NType type = held->type();
    if (type == Notification::AudioCallType || type == Notification::VideoCallType ||
        type == Notification::OutgoingCallType)
        emit stopCallSoundRequested();
    mList->removeNotificationWithID(aID);
    if (mProxy->rowCount() == 0)
        emit stopCallSoundRequested();
}

void NotificationManager::clearAllNotifications()
{
    mList->clearNotifications();
    emit notificationsChanged();
    emit stopCallSoundRequested();
}

void NotificationManager::playMessageNotificationSound()
{
    spdlog::debug("NotificationManager::playMessageNotificationSound");
    ensurePlayers();
    if (mMessagePlayer->playbackState() == QMediaPlayer::PlayingState) {
        spdlog::debug("NotificationManager::playMessageNotificationSound | Already playing");
        return;
    }
    if (mMessagePlayer->source().isEmpty()) {
        spdlog::debug("NotificationManager::playMessageNotificationSound | Empty source");
        return;
    }
    mMessagePlayer->setLoops(1);
    mMessagePlayer->play();
}

void NotificationManager::playCallSound(bool isOutgoing)
{
    spdlog::debug("NotificationManager::playCallSound isOutgoing: {}", isOutgoing);
    mOutgoing = isOutgoing;
    ensurePlayers();
    const QString sound = isOutgoing ? outgoingCallSound : SettingsManager::getInstance()->callNotifSound();
    if (sound.isEmpty()) {
        endCallPlayer();
        spdlog::debug("NotificationManager::playCallSound sound path is empty");
        return;
    }
    startCallPlayer(sound);
}

void NotificationManager::stopCallSound()
{
    spdlog::debug("NotificationManager::stopCallSound");
    endCallPlayer();
}

void NotificationManager::onMsgNotifSoundChanged(const QString& aSound)
{
    // A player not made yet takes the sound from the settings when it is made.
    if (!mMessagePlayer)
        return;
    mMessagePlayer->setSource(aSound.isEmpty() ? QUrl() : QUrl(aSound));
}

void NotificationManager::onCallNotifSoundChanged(const QString& aSound)
{
    // An outgoing ring keeps its tone; the new one is for the next incoming ring.
    if (!mCallPlayer || mCallPlayer->playbackState() != QMediaPlayer::PlayingState || mOutgoing)
        return;
    if (aSound.isEmpty())
        endCallPlayer();
    else
        startCallPlayer(aSound);
}

void NotificationManager::onAudioOutputsChanged()
{
    if (!mMessageOutput)
        return;
    const QAudioDevice device = AudioUtility::getOutputAudioDevice();
    if (device.isNull())
        return;
    mMessageOutput->setDevice(device);
    if (mCallOutput)
        mCallOutput->setDevice(device);
}

void NotificationManager::ensureNotificationsWindow()
{
    if (mWindow)
        return;
    if (!mEngine) {
        spdlog::error("NotificationManager::ensureNotificationsWindow NO ENGINE!!!");
        return;
    }
    QQmlComponent component(mEngine, QUrl(notificationsWindowUrl));
    if (component.isError()) {
        spdlog::error("Failed to create QML component: {}", component.errorString().toStdString());
        return;
    }
    QObject* created = component.create(mEngine->rootContext());
    if (!created) {
        spdlog::error(
            "NotificationManager::ensureNotificationsWindow creating the notifications window failed: {}",
            component.errorString().toStdString());
        return;
    }
    auto* window = qobject_cast<QQuickWindow*>(created);
    if (!window) {
        spdlog::error(
            "NotificationManager::ensureNotificationsWindow the notifications document is not a window");
        delete created;
        return;
    }
    mWindow = window;
    mWindow->setFlag(Qt::WindowDoesNotAcceptFocus);
}

void NotificationManager::setWindowVisible(bool aVisible)
{
    if (mWindow)
        mWindow->setProperty("visible", aVisible);
}

void NotificationManager::onNotificationsRowsChanged()
{
    if (!mWindow)
        return;
    if (mList->rowCount() > 0) {
        // A backlog adds thousands of rows in one turn of the event loop: a window shown and
        // raised in this turn stays so until the turn ends (a hide in between shows it again).
        if (mShownInThisTurn && mWindow->isVisible())
            return;
        mShownInThisTurn = true;
        QMetaObject::invokeMethod(this, [this] { mShownInThisTurn = false; }, Qt::QueuedConnection);
        // Without a compositing manager a see-through window shows none of its cards.
        const QColor background = desktop::translucencyShown(mWindow.data())
                                      ? QColor(Qt::transparent)
                                      : QGuiApplication::palette().color(QPalette::Window);
        if (mWindow->color() != background)
            mWindow->setColor(background);
        setWindowVisible(true);
        desktop::raiseToTopMostWithoutActivation(mWindow.data());
        return;
    }
    mList->clearNotifications();
    QTimer::singleShot(0, this, [this] {
        if (mProxy->rowCount() == 0)
            setWindowVisible(false);
    });
}

void NotificationManager::qmlListViewSettledCount(int aCount)
{
    if (mWindow)
        setWindowVisible(aCount >= 1);
    if (aCount < 1) {
        if (mList->rowCount() > 0)
            mList->clearNotifications();
        emit stopCallSoundRequested();
    }
}

void NotificationManager::trackScreen(QScreen* aScreen)
{
    if (mScreenConnection)
        disconnect(mScreenConnection);
    mPrimaryScreen = aScreen;
    if (aScreen)
        mScreenConnection = connect(aScreen, &QScreen::availableGeometryChanged, this,
                                    &NotificationManager::onAvailableGeometryChanged);
}

void NotificationManager::onPrimaryScreenChanged(QScreen* aScreen)
{
    if (!aScreen) {
        spdlog::debug("NotificationManager::onPrimaryScreenChanged nullptr!");
        return;
    }
    const QRect area = aScreen->availableGeometry();
    spdlog::debug("NotificationManager::onPrimaryScreenChanged x: {} y: {} w: {} h: {}", area.x(), area.y(),
                  area.width(), area.height());
    trackScreen(aScreen);
    emit primaryScreenChanged();
}

void NotificationManager::onAvailableGeometryChanged(QRect aRect)
{
    spdlog::debug("NotificationManager::onAvailableGeometryChanged {} {} {} {}", aRect.x(), aRect.y(),
                  aRect.width(), aRect.height());
    emit primaryScreenChanged();
    emit availableGeometryChanged();
}
