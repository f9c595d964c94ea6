#pragma once
// Opens chats in windows of their own beside the main window: one window per chat, created from
// the conversation window's QML component, placed so that successive windows cascade over the
// primary screen without covering each other, brought to the front instead of doubled, and
// reported (chatWindowClosed) once when it goes away. The windows are not children of the
// manager; each is deleted with deleteLater when it closes.
//
// Threading: main thread only (the QML engine and the windows live there).
#include "managers/ShellServices.h"

#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QUrl>

#include <memory>
#include <optional>

class ContactChat;
class QQmlEngine;

class ChatWindowManager : public ChatWindowManagerInterface
{
    Q_OBJECT

public:
    static constexpr int CascadeAttempts = 128;

    explicit ChatWindowManager(QObject* aParent = nullptr);
    ~ChatWindowManager() override;

    void setEngine(QQmlEngine* aEngine);
    // The conversation window's document (a Window with the required property "contact").
    void setChatWindowUrl(const QUrl& aUrl) { mChatWindowUrl = aUrl; }

    void createChatWindow(int aChatDBID, std::shared_ptr<ContactChat> aChat);
    // Forgets the window of a chat that is closing.
    void cleanupWindow(int aChatDBID);
    void activateChatWindow(int aChatDBID) override;
    bool hasChatWindow(int aChatDBID) const override;
    bool isChatWindowActive(int aChatDBID) const override;
    // The top-left point of the next window of that size on the primary screen.
    QPoint nextWindowPosition(int aWidth, int aHeight);
    QQuickWindow* chatWindow(int aChatDBID) const { return mWindows.value(aChatDBID).data(); }

    // The cascade over an available geometry (none: no screen), given the positions of the live
    // windows; advances aCascadeIndex past the slot it chose.
    static QPoint cascadePosition(const std::optional<QRect>& aAvailable, const QList<QPoint>& aTaken,
                                  int aWidth, int aHeight, int& aCascadeIndex);

signals:
    void chatWindowClosed(int aChatDBIB);

public slots:
    void onChatReadyForWindow(int aChatDBID, std::shared_ptr<ContactChat> aChat) override;
    void closeAllChatWindows() override;

private:
    QQmlEngine* mEngine = nullptr;
    QHash<int, QPointer<QQuickWindow>> mWindows;
    int mCascadeIndex = 0;
    QUrl mChatWindowUrl;
};
