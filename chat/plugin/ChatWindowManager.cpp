#include "plugin/ChatWindowManager.h"

#include "managers/ModelManager.h"
#include "models/ContactChat.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Windows this close to a slot on both axes count as covering it.
constexpr int kCollisionDistance = 26;

void bringToFront(QQuickWindow* aWindow)
{
    if (aWindow->windowStates() & Qt::WindowMinimized)
        aWindow->setWindowStates(Qt::WindowNoState);
    aWindow->show();
    aWindow->raise();
    aWindow->requestActivate();
}

} // namespace

// Tells the manager when the user closes a chat's window. It lives as the window's child; the
// close event's type is private to Qt Quick, hence the connection by signature.
class ChatWindowCloseWatcher : public QObject
{
    Q_OBJECT

public:
    ChatWindowCloseWatcher(QQuickWindow* aWindow, ChatWindowManager* aManager, int aChatDBID)
        : QObject(aWindow), mManager(aManager), mChatDBID(aChatDBID)
    {
        connect(aWindow, SIGNAL(closing(QQuickCloseEvent*)), this, SLOT(onClosing()));
    }

private slots:
    void onClosing()
    {
        if (mManager)
            mManager->cleanupWindow(mChatDBID);
    }

private:
    QPointer<ChatWindowManager> mManager;
    int mChatDBID;
};

ChatWindowManager::ChatWindowManager(QObject* aParent)
    : ChatWindowManagerInterface(aParent),
      mChatWindowUrl(QStringLiteral("qrc:/qt/qml/chat/qml/Chat/ChatWindow.qml"))
{
}

ChatWindowManager::~ChatWindowManager() = default;

void ChatWindowManager::setEngine(QQmlEngine* aEngine)
{
    mEngine = aEngine;
}

void ChatWindowManager::onChatReadyForWindow(int aChatDBID, std::shared_ptr<ContactChat> aChat)
{
    spdlog::debug("ChatWindowManager::onChatReadyForWindow - Chat DBID: {}", aChatDBID);
    if (!aChat) {
        spdlog::error("ChatWindowManager::onChatReadyForWindow - Chat is nullptr!");
        return;
    }
    if (hasChatWindow(aChatDBID)) {
        spdlog::debug("ChatWindowManager::onChatReadyForWindow - Window already exists for chat {}",
                      aChatDBID);
        activateChatWindow(aChatDBID);
        return;
    }
    createChatWindow(aChatDBID, std::move(aChat));
}

void ChatWindowManager::createChatWindow(int aChatDBID, std::shared_ptr<ContactChat> aChat)
{
    spdlog::debug("ChatWindowManager::createChatWindow - Creating window for chat {}", aChatDBID);
    if (!mEngine) {
        spdlog::error("ChatWindowManager::createChatWindow - QQmlEngine is not set!");
        return;
    }
    QQmlComponent component(mEngine, mChatWindowUrl);
    if (component.isError()) {
        spdlog::error("ChatWindowManager::createChatWindow - Failed to create QML component: {}",
                      component.errorString().toStdString());
        return;
    }
    // The chat stays its owner's: the engine must never collect it.
    QJSEngine::setObjectOwnership(aChat.get(), QJSEngine::CppOwnership);
    QObject* object = component.createWithInitialProperties(
        {{QStringLiteral("contact"), QVariant::fromValue<QObject*>(aChat.get())}});
    if (!object) {
        spdlog::error("ChatWindowManager::createChatWindow - Failed to create the chat window: {}",
                      component.errorString().toStdString());
        return;
    }
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        spdlog::error("ChatWindowManager::createChatWindow - Created object is not a QQuickWindow!");
        delete object;
        return;
    }
    window->setPosition(nextWindowPosition(window->width(), window->height()));
    mWindows.insert(aChatDBID, window);
    window->setTitle(aChat->displayName());
    new ChatWindowCloseWatcher(window, this, aChatDBID);
    window->show();
    window->raise();
    window->requestActivate();
    spdlog::debug("ChatWindowManager::createChatWindow - Window created and shown for chat {}", aChatDBID);
}

void ChatWindowManager::cleanupWindow(int aChatDBID)
{
    spdlog::debug("ChatWindowManager::cleanupWindow - Cleaning up window for chat {}", aChatDBID);
    if (ModelManager* models = ModelManager::getInstance())
        models->chatDeactivated(aChatDBID);
    auto entry = mWindows.find(aChatDBID);
    if (entry == mWindows.end())
        return;
    if (QQuickWindow* window = entry->data())
        window->deleteLater();
    mWindows.erase(entry);
    emit chatWindowClosed(aChatDBID);
}

void ChatWindowManager::activateChatWindow(int aChatDBID)
{
    if (QQuickWindow* window = chatWindow(aChatDBID))
        bringToFront(window);
}

bool ChatWindowManager::hasChatWindow(int aChatDBID) const
{
    return chatWindow(aChatDBID) != nullptr;
}

bool ChatWindowManager::isChatWindowActive(int aChatDBID) const
{
    QQuickWindow* window = chatWindow(aChatDBID);
    return window && window->isActive();
}

void ChatWindowManager::closeAllChatWindows()
{
    if (mWindows.isEmpty())
        return;
    const QList<int> chats = mWindows.keys();
    for (int chat : chats) {
        if (QQuickWindow* window = chatWindow(chat)) {
            // Closed here, not by the user: cleanupWindow must not run for it.
            delete window->findChild<ChatWindowCloseWatcher*>(QString(), Qt::FindDirectChildrenOnly);
            window->close();
            window->deleteLater();
        }
        mWindows.remove(chat);
        emit chatWindowClosed(chat);
    }
    mCascadeIndex = 0;
}

QPoint ChatWindowManager::nextWindowPosition(int aWidth, int aHeight)
{
    std::optional<QRect> available;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        available = screen->availableGeometry();
    QList<QPoint> taken;
    for (const auto& window : std::as_const(mWindows)) {
        if (window)
            taken.append(window->position());
    }
    if (mWindows.isEmpty())
        mCascadeIndex = 0;
    return cascadePosition(available, taken, aWidth, aHeight, mCascadeIndex);
}

QPoint ChatWindowManager::cascadePosition(const std::optional<QRect>& aAvailable, const QList<QPoint>& aTaken,
                                          int aWidth, int aHeight, int& aCascadeIndex)
{
    if (!aAvailable)
        return {80, 80};
    const QRect& area = *aAvailable;
    const int left = area.left() + 50;
    const int top = area.top() + 50;
    const int horizontalRange = std::max(1, std::max(left, area.right() - 50 - aWidth) - left + 1);
    const int verticalRange = std::max(1, std::max(top, area.bottom() - 50 - aHeight) - top + 1);
    auto slot = [&](int aSlot) {
        return QPoint(left + (aSlot * 34) % horizontalRange, top + (aSlot * 28) % verticalRange);
    };
    for (int attempt = 0; attempt < CascadeAttempts; ++attempt) {
        const int n = aCascadeIndex + attempt;
        const QPoint candidate = slot(n);
        const bool covered = std::any_of(aTaken.begin(), aTaken.end(), [&](const QPoint& aPoint) {
            return std::abs(aPoint.x() - candidate.x()) < kCollisionDistance &&
                   std::abs(aPoint.y() - candidate.y()) < kCollisionDistance;
        });
        if (!covered) {
            aCascadeIndex = n + 1;
            return candidate;
        }
    }
    return slot(aCascadeIndex++);
}

#include "ChatWindowManager.moc"
