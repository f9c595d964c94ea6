// The writing aids over a recording prompt layer, the real settings store, the real protected
// store and the real model manager's main-window chat: settings and their defaults, the token's
// protection, the busy interval, answers and errors, and the reset.
#include "updates_ai_test_support.h"

#include "dataprotection/DataProtection.h"
#include "plugin/AIManager.h"
#include "plugin/SettingsManager.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using updatestest::environment;

// SetUp makes this the main window's chat. Tests add 1 or 3 to it to get a chat the main window
// does not show.
constexpr int kMainChat = 7;
// The token's key in the protected store. The settings file uses the same name under "AI/" for a
// token in the clear.
const std::string tokenKey = "token_open_ai";

// The build names no service by default: the request tests name one of their own.
const QString kTestEndpoint = QStringLiteral("https://ai.invalid/v1/chat/completions");

// Starts each test with a cleared settings store, no protected token and a known main-window chat.
// The tests make their own managers, so what a manager reads at construction can be prepared
// first.
class AIManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugintest::clearStore();
        // The token lives in the protected store, and the next manager would read one left by an
        // earlier test.
        SecUtility().removeSecret(tokenKey);
        ModelManagerTestAccess::setMainWindowChat(*ModelManager::getInstance(), kMainChat);
    }
    // The model manager is one shared instance, so the chat set for this test is taken back rather
    // than left to later ones.
    void TearDown() override { ModelManagerTestAccess::setMainWindowChat(*ModelManager::getInstance(), -1); }

    // Each manager makes a prompt layer as its child, and this returns the one made last. Call it
    // only after the manager under test exists and while it lives.
    static updatestest::RecordingPromptLayer& layer() { return *environment->promptLayer; }

    // The availability values in the order they were announced.
    static void watchAvailability(AIManager& aManager, std::vector<bool>& aSeen)
    {
        // The signal carries no value, so the getter is read at the moment of the announcement.
        // The list is held by reference and must be alive whenever the signal fires.
        QObject::connect(&aManager, &AIManager::modelAIAvailabilityChanged, &aManager,
                         [&aManager, &aSeen] { aSeen.push_back(aManager.modelAIAvailable()); });
    }
};

TEST_F(AIManagerTest, TheMetaObjectListsItsMembersInTheirOrder)
{
    const QMetaObject& meta = AIManager::staticMetaObject;
    std::vector<std::string> methods;
    // Starting at the offset leaves out what QObject itself declares.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        methods.push_back(meta.method(i).methodSignature().toStdString());
    // A slot or invokable with a default argument is listed twice, once with and once without it,
    // hence the two forms of translation and correction. Adding, renaming or moving a member
    // changes this list.
    const std::vector<std::string> expected = {"statusChanged()",
                                               "modelAIResponseChanged()",
                                               "modelAIAvailabilityChanged()",
                                               "requestToken()",
                                               "tokenChanged()",
                                               "endpointChanged()",
                                               "inputLanguageChanged()",
                                               "messageLanguageChanged()",
                                               "onModelResult(QString,int)",
                                               "onModelError(QString)",
                                               "setStatus(bool)",
                                               "translation(QString,int)",
                                               "translation(QString)",
                                               "correction(QString,int)",
                                               "correction(QString)",
                                               "cleanModelResponse()",
                                               "resetData()",
                                               "saveToken(QString)",
                                               "saveEndpoint(QString)",
                                               "saveInputLanguage(QString)",
                                               "saveMessageLanguage(QString)",
                                               "isEndpointAllowed(QString)"};
    EXPECT_EQ(methods, expected);

    std::vector<std::string> properties;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        // QML can read the properties but not assign them; changes go through the setter and save
        // methods.
        EXPECT_FALSE(meta.property(i).isWritable()) << meta.property(i).name();
        properties.push_back(meta.property(i).name());
    }
    const std::vector<std::string> expectedProperties = {
        "status",          "token",           "endpoint",         "inputLanguage",
        "messageLanguage", "modelAIResponse", "modelAIResponseChatDBID", "modelAIAvailable", "hasToken"};
    EXPECT_EQ(properties, expectedProperties);
    // If the class info were missing, the index would be -1 and the value null, which fails the
    // comparison.
    EXPECT_STREQ(meta.classInfo(meta.indexOfClassInfo("QML.Singleton")).value(), "true");
    EXPECT_EQ(AIManager::getInstance(), AIManager::getInstance());
}

TEST_F(AIManagerTest, AnEmptyStoreAndEmptyTextsGiveTheDefaultsAndStoredValuesAreRead)
{
    // The deployment's endpoint, when the build names one (none by default), is an https
    // chat-completion call.
    if (const QString fallback = AIManager::defaultEndpoint(); !fallback.isEmpty()) {
        EXPECT_TRUE(fallback.startsWith(QStringLiteral("https://")));
        EXPECT_TRUE(fallback.endsWith(QStringLiteral("/v1/chat/completions")));
    }
    // One state of the settings store and what a manager made over it must report.
    struct Row
    {
        const char* name;
        std::function<void(QSettings&)> store;
        bool status;
        QString endpoint;
        QString inputLanguage;
        QString messageLanguage;
    } rows[] = {
        {"empty store", [](QSettings&) {}, false, AIManager::defaultEndpoint(), "English", "English"},
        {"empty texts",
         [](QSettings& aStore) {
             // These keys exist with an empty text, so a fallback passed to QSettings::value would
             // not apply. The manager has to test for emptiness itself.
             aStore.setValue("AI/endpoint_ai", QString());
             aStore.setValue("AI/input_language_ai", QString());
             aStore.setValue("AI/message_language_ai", QString());
         },
         false, AIManager::defaultEndpoint(), "English", "English"},
        {"stored values",
         [](QSettings& aStore) {
             aStore.setValue("AI/service_status_ai", true);
             aStore.setValue("AI/endpoint_ai", "https://ai.invalid/v1/chat/completions");
             aStore.setValue("AI/input_language_ai", "Deutsch");
             aStore.setValue("AI/message_language_ai", "Italiano");
         },
         true, "https://ai.invalid/v1/chat/completions", "Deutsch", "Italiano"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this the values of one row would still be there for the next.
        plugintest::clearStore();
        {
            // The inner scope ends the writing object before the manager reads the store.
            QSettings store;
            row.store(store);
        }
        AIManager manager;
        EXPECT_EQ(manager.status(), row.status);
        EXPECT_EQ(manager.endpoint(), row.endpoint);
        EXPECT_EQ(manager.inputLanguage(), row.inputLanguage);
        EXPECT_EQ(manager.messageLanguage(), row.messageLanguage);
        EXPECT_TRUE(manager.token().isEmpty());
        EXPECT_FALSE(manager.hasToken());
        EXPECT_TRUE(manager.modelAIResponse().isEmpty());
        // A new manager is available even when it has neither a token nor an endpoint.
        EXPECT_TRUE(manager.modelAIAvailable());
        // Stops here if the layer is not this manager's own, since the checks below would then
        // look at the wrong one.
        ASSERT_EQ(layer().parent(), &manager);
        EXPECT_EQ(layer().endpoint, row.endpoint) << "the layer is made with the endpoint in use";
        EXPECT_TRUE(layer().token.isEmpty());
    }
}

TEST_F(AIManagerTest, APlainTokenMovesIntoTheProtectedStoreAndLeavesTheSettingsFile)
{
    const QString secret = QStringLiteral("sk-plain-0123456789");
    struct Row
    {
        const char* name;
        // When true, the protected store already holds the same token, and the copy in the clear
        // must still be removed.
        bool alreadyProtected;
    } rows[] = {{"only in the clear", false}, {"also protected", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The first row ends with the token protected, which would turn the second row's
        // precondition into a leftover.
        SecUtility().removeSecret(tokenKey);
        if (row.alreadyProtected) {
            ASSERT_TRUE(SecUtility().saveSecret(tokenKey, secret.toStdString()));
        }
        QString file;
        {
            QSettings store;
            store.setValue("AI/token_open_ai", secret);
            // The path is noted while the settings object exists, because the file is read
            // directly further down.
            file = store.fileName();
        }
        // The move happens in the constructor; nothing else is called before the checks.
        AIManager manager;
        EXPECT_EQ(manager.token(), secret);
        EXPECT_TRUE(manager.hasToken());
        EXPECT_EQ(layer().token, secret);
        EXPECT_EQ(SecUtility().loadSecret(tokenKey), secret.toStdString());
        EXPECT_FALSE(QSettings().contains("AI/token_open_ai"));
        QFile settingsFile(file);
        // Reads the raw bytes, since a missing key alone would not show that the text has left the
        // disk.
        ASSERT_TRUE(settingsFile.open(QIODevice::ReadOnly));
        EXPECT_FALSE(settingsFile.readAll().contains(secret.toUtf8()))
            << "the clear token is gone from the file";
    }
}

TEST_F(AIManagerTest, APlainTokenThatCannotBeProtectedStaysWhereItWas)
{
    const QString secret = QStringLiteral("sk-plain-unprotectable");
    {
        QSettings store;
        store.setValue("AI/token_open_ai", secret);
    }
    // Make sure the user's key exists, then make it one the protection refuses.
    ASSERT_TRUE(SecUtility().saveSecret("probe", "x"));
    // Only the key made by the save is wanted, not the probe entry.
    SecUtility().removeSecret("probe");
    const QByteArray keyFile = QFile::encodeName(QString::fromStdString(dataprotection::keyFilePath()));
    // With mode 0644 others may read the key file, and the protection refuses such a key. An
    // ASSERT, because with a usable key the token would simply move and the failure path would not
    // run.
    ASSERT_EQ(::chmod(keyFile.constData(), 0644), 0);
    // Capturing has to begin before the manager is made, as the failed move is logged during
    // construction.
    plugintest::LogCapture log;
    {
        AIManager manager;
        EXPECT_EQ(manager.token(), secret) << "the token still works";
    }
    ::chmod(keyFile.constData(), 0600);
    // The token is removed from the settings only once it is protected, so a failed move leaves it
    // there for a later start.
    EXPECT_EQ(QSettings().value("AI/token_open_ai").toString(), secret) << "not lost";
    EXPECT_EQ(log.count("The token could not be protected"), 1);
    // The log reports the failure without the token's text.
    EXPECT_FALSE(log.contains(secret.toStdString()));
}

TEST_F(AIManagerTest, WithoutATokenARequestAsksForOneAndIsAvailableAgainAtOnce)
{
    for (const bool translate : {false, true}) {
        SCOPED_TRACE(translate ? "translation" : "correction");
        AIManager manager;
        // An allowed endpoint is needed here: with a refused one the request would end without
        // asking for a token.
        manager.saveEndpoint(kTestEndpoint);
        std::vector<bool> seen;
        watchAvailability(manager, seen);
        QSignalSpy asked(&manager, &AIManager::requestToken);
        translate ? manager.translation(QStringLiteral("hallo")) : manager.correction(QStringLiteral("helo"));
        // No event loop runs in between, so both announcements come from within the call and not
        // from the busy timer.
        EXPECT_EQ(seen, (std::vector<bool>{false, true}));
        EXPECT_EQ(asked.size(), 1);
        EXPECT_TRUE(layer().requests.isEmpty());
    }
}

TEST_F(AIManagerTest, EachSentRequestHoldsTheButtonForItsOwnInterval)
{
    AIManager manager;
    manager.saveEndpoint(kTestEndpoint);
    // Endpoint and token must both be set before a request reaches the layer.
    manager.saveToken(QStringLiteral("sk-test"));
    // The input language is the one a translation request carries, as the check on the second
    // request shows.
    manager.saveInputLanguage(QStringLiteral("Français"));
    std::vector<bool> seen;
    watchAvailability(manager, seen);
    QSignalSpy asked(&manager, &AIManager::requestToken);
    QElapsedTimer clock;
    clock.start();
    manager.correction(QStringLiteral("helo wrld"));
    // Sent while the first request still holds the button. The manager does not refuse it; being
    // busy is only announced.
    manager.translation(QStringLiteral("good morning"));
    ASSERT_EQ(layer().requests.size(), 2);
    EXPECT_EQ(layer().requests.at(0).kind, QStringLiteral("correction"));
    EXPECT_EQ(layer().requests.at(0).text, QStringLiteral("helo wrld"));
    // No chat was passed, so the main window's chat, 7, is filled in.
    EXPECT_EQ(layer().requests.at(0).chat, kMainChat);
    EXPECT_EQ(layer().requests.at(1).kind, QStringLiteral("translation"));
    EXPECT_EQ(layer().requests.at(1).language, QStringLiteral("Français"));
    EXPECT_EQ(layer().requests.at(1).chat, kMainChat);
    // The second request announces false again although the value has not changed.
    EXPECT_EQ(seen, (std::vector<bool>{false, false}));
    EXPECT_FALSE(manager.modelAIAvailable());

    // Two entries are there already, so the third is the first timer's. The 30000 ms only limit a
    // failing run. The check below allows 5 % and 10 ms: an interval of 1000 would have to last at
    // least 940.
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() >= 3; }, 30000));
    // A coarse timer may fire up to 5 % early.
    EXPECT_GE(clock.elapsed(), AIManager::busyIntervalMs * 95 / 100 - 10)
        << "free again only after the interval";
    // The second request neither stops nor restarts the first one's timer, so the button is free
    // while the second interval is still running.
    EXPECT_TRUE(manager.modelAIAvailable()) << "the first timer frees the button";
    // The second timer then announces true once more, giving two false and two true entries for
    // two requests.
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() >= 4; }, 30000));
    EXPECT_EQ(seen, (std::vector<bool>{false, false, true, true}));
    EXPECT_EQ(asked.size(), 0);
}

// A detached window asks for its own chat; the main window's view passes -1.
TEST_F(AIManagerTest, ARequestGoesOutForTheAskingViewsChat)
{
    AIManager manager;
    manager.saveEndpoint(kTestEndpoint);
    manager.saveToken(QStringLiteral("sk-test"));
    // Leaves only the two requests below to be counted.
    layer().requests.clear();
    // A chat given by the caller, here 10, is passed on as it is.
    manager.translation(QStringLiteral("for the detached window"), kMainChat + 3);
    manager.correction(QStringLiteral("for the main window"), -1);
    ASSERT_EQ(layer().requests.size(), 2);
    EXPECT_EQ(layer().requests.at(0).chat, kMainChat + 3);
    EXPECT_EQ(layer().requests.at(0).text, QStringLiteral("for the detached window"));
    // The -1 was replaced by the main window's chat, 7, before the request reached the layer.
    EXPECT_EQ(layer().requests.at(1).chat, kMainChat);
}

// Every answer is kept with the chat it was asked for, also one the main window does not show,
// so that a detached window's answer is not lost; the views show only their own chat's.
TEST_F(AIManagerTest, AnAnswerIsKeptWithItsChat)
{
    AIManager manager;
    QSignalSpy changed(&manager, &AIManager::modelAIResponseChanged);
    // With no answer held, the chat is -1.
    EXPECT_EQ(manager.modelAIResponseChatDBID(), -1);
    // Emitting the layer's signal stands in for an answer from the service. The checks follow
    // without an event loop, so the manager must take it directly.
    emit layer().openAIResult(QStringLiteral("for a detached window"), kMainChat + 1);
    EXPECT_EQ(manager.modelAIResponse(), QStringLiteral("for a detached window"));
    EXPECT_EQ(manager.modelAIResponseChatDBID(), kMainChat + 1);
    EXPECT_EQ(changed.size(), 1);

    // The manager holds one answer at a time: this one replaces the text and the chat of the one
    // before.
    emit layer().openAIResult(QStringLiteral("Hello world"), kMainChat);
    EXPECT_EQ(manager.modelAIResponse(), QStringLiteral("Hello world"));
    EXPECT_EQ(manager.modelAIResponseChatDBID(), kMainChat);
    EXPECT_EQ(changed.size(), 2);

    manager.cleanModelResponse();
    EXPECT_TRUE(manager.modelAIResponse().isEmpty());
    // Cleaning resets the chat together with the text, so no view can match an empty answer to its
    // chat.
    EXPECT_EQ(manager.modelAIResponseChatDBID(), -1);
    EXPECT_EQ(changed.size(), 3);
}

TEST_F(AIManagerTest, EachErrorIsLoggedAndClearsTheShownAnswer)
{
    AIManager manager;
    // The last entry is an empty error text, which must be logged and must clear the answer like
    // the others.
    for (const char* error : {"Invalid JSON!", "No 'choices' array found!", "Choices array is empty!",
                              "No 'message' object found!", ""}) {
        SCOPED_TRACE(error);
        // Gives the error something to clear; without an answer no change would be announced.
        emit layer().openAIResult(QStringLiteral("an answer"), kMainChat);
        ASSERT_FALSE(manager.modelAIResponse().isEmpty());
        // Made after the answer has arrived, so it counts the clearing alone.
        QSignalSpy changed(&manager, &AIManager::modelAIResponseChanged);
        plugintest::LogCapture log;
        emit layer().openAIError(QString::fromLatin1(error));
        EXPECT_TRUE(manager.modelAIResponse().isEmpty());
        EXPECT_EQ(changed.size(), 1);
        EXPECT_EQ(log.count(std::string("error AIManager::onModelError | ") + error), 1) << log.all();
    }
    // Nothing shown: cleaning is silent.
    QSignalSpy changed(&manager, &AIManager::modelAIResponseChanged);
    // The last error already cleared the answer, so neither this call nor the error after it may
    // announce a change.
    manager.cleanModelResponse();
    emit layer().openAIError(QStringLiteral("Invalid JSON!"));
    EXPECT_EQ(changed.size(), 0);
}

TEST_F(AIManagerTest, TheSettersStoreAndAnnounce)
{
    {
        AIManager manager;
        QSignalSpy status(&manager, &AIManager::statusChanged);
        QSignalSpy input(&manager, &AIManager::inputLanguageChanged);
        QSignalSpy message(&manager, &AIManager::messageLanguageChanged);
        QSignalSpy endpoint(&manager, &AIManager::endpointChanged);
        // A real change, since the cleared store gives false.
        manager.setStatus(true);
        manager.saveInputLanguage(QStringLiteral("Español"));
        // The accented and Arabic texts also show that the store keeps characters outside ASCII.
        manager.saveMessageLanguage(QStringLiteral("العربية"));
        manager.saveEndpoint(QStringLiteral("https://ai.invalid/v1/chat/completions"));
        EXPECT_EQ(status.size(), 1);
        EXPECT_EQ(input.size(), 1);
        EXPECT_EQ(message.size(), 1);
        EXPECT_EQ(endpoint.size(), 1);
        // The running layer gets the new endpoint at once, without a new manager.
        EXPECT_EQ(layer().endpoint, QStringLiteral("https://ai.invalid/v1/chat/completions"));
    }
    // The first manager is gone by now, so these values can only come from the settings store.
    AIManager again;
    EXPECT_TRUE(again.status());
    EXPECT_EQ(again.inputLanguage(), QStringLiteral("Español"));
    EXPECT_EQ(again.messageLanguage(), QStringLiteral("العربية"));
    EXPECT_EQ(again.endpoint(), QStringLiteral("https://ai.invalid/v1/chat/completions"));
}

TEST_F(AIManagerTest, AnEmptyTokenRemovesTheStoredOne)
{
    AIManager manager;
    QSignalSpy changed(&manager, &AIManager::tokenChanged);
    manager.saveToken(QStringLiteral("sk-saved"));
    EXPECT_EQ(SecUtility().loadSecret(tokenKey), "sk-saved");
    EXPECT_FALSE(QSettings().contains("AI/token_open_ai")) << "never in the clear";
    EXPECT_TRUE(manager.hasToken());
    // The layer takes the new token at once, so the next request uses it.
    EXPECT_EQ(layer().token, QStringLiteral("sk-saved"));

    // An empty text is not stored as a token: it deletes the entry and also takes the token from
    // the layer.
    manager.saveToken(QString());
    EXPECT_FALSE(SecUtility().containsSecret(tokenKey));
    EXPECT_FALSE(manager.hasToken());
    EXPECT_TRUE(layer().token.isEmpty());
    // One announcement for the save and one for the removal.
    EXPECT_EQ(changed.size(), 2);
}

TEST_F(AIManagerTest, ResetRestoresTheDefaultsInOrderAndLeavesTheSwitch)
{
    AIManager manager;
    // The switch and all four values are moved away from their defaults, so that a reset that
    // skips one of them, or touches the switch, shows.
    manager.setStatus(true);
    manager.saveMessageLanguage(QStringLiteral("Deutsch"));
    manager.saveInputLanguage(QStringLiteral("Italiano"));
    manager.saveEndpoint(QStringLiteral("https://ai.invalid/v1/chat/completions"));
    manager.saveToken(QStringLiteral("sk-reset"));

    std::vector<std::string> order;
    // Builds one slot per signal. The name is copied into the slot, while the list is shared by
    // reference.
    const auto record = [&](const char* aName) { return [&order, aName] { order.push_back(aName); }; };
    // Connected only after the preparation, so its announcements are not recorded. The status is
    // watched too: if the reset touched it, an extra entry would appear in the order.
    QObject::connect(&manager, &AIManager::statusChanged, &manager, record("status"));
    QObject::connect(&manager, &AIManager::messageLanguageChanged, &manager, record("messageLanguage"));
    QObject::connect(&manager, &AIManager::inputLanguageChanged, &manager, record("inputLanguage"));
    QObject::connect(&manager, &AIManager::endpointChanged, &manager, record("endpoint"));
    QObject::connect(&manager, &AIManager::tokenChanged, &manager, record("token"));
    manager.resetData();

    // The comparison covers both the order and the number: one announcement per value and none for
    // the status.
    EXPECT_EQ(order, (std::vector<std::string>{"messageLanguage", "inputLanguage", "endpoint", "token"}));
    EXPECT_TRUE(manager.status());
    EXPECT_EQ(manager.messageLanguage(), QStringLiteral("English"));
    EXPECT_EQ(manager.inputLanguage(), QStringLiteral("English"));
    EXPECT_EQ(manager.endpoint(), AIManager::defaultEndpoint());
    EXPECT_TRUE(manager.token().isEmpty());
    EXPECT_EQ(layer().endpoint, AIManager::defaultEndpoint());
    EXPECT_TRUE(layer().token.isEmpty());
    // Read from the store and not from the manager, to show that the reset was also saved.
    QSettings store;
    EXPECT_TRUE(store.value("AI/service_status_ai").toBool());
    // The default is written out rather than the key removed; a missing key would give an empty
    // text here.
    EXPECT_EQ(store.value("AI/message_language_ai").toString(), QStringLiteral("English"));
    EXPECT_EQ(store.value("AI/input_language_ai").toString(), QStringLiteral("English"));
    EXPECT_EQ(store.value("AI/endpoint_ai").toString(), AIManager::defaultEndpoint());
    EXPECT_FALSE(SecUtility().containsSecret(tokenKey));
}

TEST_F(AIManagerTest, NothingGoesToAnEndpointThatIsNotHttps)
{
    // Besides other schemes and an empty text, the list has an https address without a host and an
    // http scheme in capitals.
    for (const char* endpoint :
         {"http://ai.invalid/v1/chat/completions", "", "ftp://ai.invalid/v1/chat/completions",
          "https:///v1/x", "HTTP://ai.invalid/v1/chat/completions"}) {
        SCOPED_TRACE(endpoint);
        AIManager manager;
        // With a token present, only the endpoint can be what stops the requests.
        manager.saveToken(QStringLiteral("sk-never-in-clear"));
        manager.saveEndpoint(QString::fromLatin1(endpoint));
        std::vector<bool> seen;
        // Watching starts after the saves, so only the two requests can add entries.
        watchAvailability(manager, seen);
        QSignalSpy asked(&manager, &AIManager::requestToken);
        plugintest::LogCapture log;
        manager.correction(QStringLiteral("text"));
        manager.translation(QStringLiteral("text"));
        EXPECT_TRUE(layer().requests.isEmpty());
        // Each refused request goes busy and is free again within the call: false, true for the
        // correction, then the same for the translation.
        EXPECT_EQ(seen, (std::vector<bool>{false, true, false, true}));
        // The endpoint is the obstacle here, so the user is not asked for a token.
        EXPECT_EQ(asked.size(), 0);
        // Each of the two requests is logged, not just the first.
        EXPECT_EQ(log.count("is not an https address: nothing is sent"), 2);
        EXPECT_FALSE(log.contains("sk-never-in-clear"));
    }
    // An empty endpoint is stored as it is and replaced by the default at the next start.
    EXPECT_TRUE(QSettings().contains("AI/endpoint_ai"));
    {
        AIManager manager;
        manager.saveEndpoint(QString());
        // The running manager keeps the empty endpoint; the default does not come in before a new
        // manager reads the store.
        EXPECT_TRUE(manager.endpoint().isEmpty());
        EXPECT_EQ(QSettings().value("AI/endpoint_ai").toString(), QString());
    }
    // Made over the empty text stored just above, which its constructor replaces with the default.
    AIManager next;
    EXPECT_EQ(next.endpoint(), AIManager::defaultEndpoint());
}

// The settings page asks the same rule the requests follow: what it answers true for is sent to,
// what it answers false for is not.
TEST_F(AIManagerTest, TheEndpointRuleIsTheOneTheRequestsFollow)
{
    // An https scheme and a host are enough: an IP address, a port or a missing path do not
    // matter. Blanks alone, a missing scheme or host, and a space in the host are refused.
    const struct
    {
        const char* endpoint;
        bool allowed;
    } rows[] = {
        {"https://ai.invalid/v1/chat/completions", true},
        {"https://127.0.0.1:8443/v1/chat/completions", true},
        {"https://ai.invalid", true},
        {"http://ai.invalid/v1/chat/completions", false},
        {"", false},
        {"   ", false},
        {"ai.invalid/v1/chat/completions", false},
        {"https://", false},
        {"https:///v1/chat/completions", false},
        {"ftp://ai.invalid/v1/chat/completions", false},
        {"https://ai invalid/v1", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.endpoint);
        AIManager manager;
        // Asked before the endpoint is saved, so the answer depends on the text passed in and not
        // on the one in use.
        EXPECT_EQ(manager.isEndpointAllowed(QString::fromLatin1(row.endpoint)), row.allowed);
        // Without a token an allowed endpoint would send nothing either, and the rows could not be
        // told apart.
        manager.saveToken(QStringLiteral("sk-test"));
        manager.saveEndpoint(QString::fromLatin1(row.endpoint));
        layer().requests.clear();
        manager.translation(QStringLiteral("text"));
        // Ties the rule to what happens: one request for an allowed endpoint, none for a refused
        // one.
        EXPECT_EQ(layer().requests.size(), row.allowed ? 1 : 0);
    }
}

} // namespace
