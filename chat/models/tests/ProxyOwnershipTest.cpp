// The items the proxies hand to the views stay owned by the lists: called from a script, `get`
// returns the row's item marked as owned by the native side, and the script engine's garbage
// collection leaves it alone (the lists and the model manager share it by std::shared_ptr).
#include "ListsTestSupport.h"
#include "ModelsTestSupport.h"

#include "models/CallList.h"
#include "models/CallProxyList.h"
#include "models/ChatProxyList.h"
#include "models/ContactChatList.h"
#include "models/ContactProxyList.h"

#include <QJSEngine>
#include <QPointer>

namespace {

// Calls proxy.get(0) from a script, drops the script's reference and collects garbage; returns
// what the script was given.
QObject* getFromScript(QAbstractItemModel& aProxy)
{
    QJSEngine engine;
    QJSEngine::setObjectOwnership(&aProxy, QJSEngine::CppOwnership);
    engine.globalObject().setProperty("proxy", engine.newQObject(&aProxy));
    QJSValue item = engine.evaluate("proxy.get(0)");
    EXPECT_FALSE(item.isError()) << item.toString().toStdString();
    QObject* given = item.toQObject();
    EXPECT_TRUE(engine.evaluate("proxy.get(5) === null").toBool());
    item = QJSValue();
    engine.evaluate("proxy = null");
    engine.collectGarbage();
    return given;
}

TEST(ProxyOwnership, ItemsGivenToAScriptStayWithTheLists)
{
    ContactList contacts;
    const auto contact = makeContact(1, "Anna", "Rossi");
    contacts.addContact(contact);
    ContactProxyList contactProxy;
    contactProxy.setSourceModel(&contacts);

    ContactChatList chats;
    const auto chat = makeChat(2, "Bruno", "Verdi", "2026-12-21 09:00:00.000");
    chats.addContactChats({chat});
    ChatProxyList chatProxy;
    chatProxy.setSourceModel(&chats);

    CallList calls;
    const auto call = std::make_shared<Call>(contact, 7, 1, 1, "", "", false, true, "2026-12-21 09:00:00.000",
                                             "", QList<Contact*>{});
    calls.addCall(call);
    CallProxyList callProxy;
    callProxy.setSourceModel(&calls);

    const struct
    {
        QAbstractItemModel* proxy;
        QObject* item;
    } cases[] = {{&contactProxy, contact.get()}, {&chatProxy, chat.get()}, {&callProxy, call.get()}};
    for (const auto& c : cases) {
        QPointer<QObject> watched(c.item);
        EXPECT_EQ(getFromScript(*c.proxy), c.item);
        EXPECT_EQ(QJSEngine::objectOwnership(c.item), QJSEngine::CppOwnership);
        EXPECT_FALSE(watched.isNull()) << c.proxy->metaObject()->className();
    }
    EXPECT_EQ(contact->displayName(), "Anna Rossi");
    EXPECT_EQ(chat->lastMessage(), "hello");
    EXPECT_EQ(call->reqID(), 7);
}

} // namespace
