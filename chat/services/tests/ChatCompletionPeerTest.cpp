// The chat-completion client and its prompt layer against the loopback web peer playing the
// service over TLS (a test CA added to the process's default configuration): the request it
// sends, each shape of answer, the service's failures, overlapping requests, and the token kept
// out of the logs and off plain connections.
#include "services/ArtificialIntelligenceAPI.h"
#include "services/OpenAIRepository.h"

#include "TestCertificates.h"
#include "WebPeer.h"

#include "../../../tests/support/HeldPorts.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QTest>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <functional>
#include <memory>
#include <sstream>

using transport_test::TempDir;
using transport_test::TestCertificates;
using webpeer::WebPeer;

namespace {

// Default token of each Client. The end check searches the log for this exact text, so it has to
// be a string that nothing else would write there.
const QString kToken = QStringLiteral("sk-test-0123456789abcdef");

// These three are filled by the environment's SetUp, not at static initialisation: a helper that
// reads them, such as peerOptions, may be called only from a running test.
std::unique_ptr<TempDir> gFolder;
std::unique_ptr<TestCertificates> gCertificates;
std::ostringstream gLog;

// Runs once around the whole test program: SetUp before the first test, TearDown after the last
// one, so the log it checks holds the lines of every test together.
class Environment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // QCoreApplication keeps a reference to argc and the argv pointer for its whole life, so
        // these are static rather than locals of SetUp.
        static int argc = 1;
        static char name[] = "services_chat_completion_tests";
        static char* argv[] = {name, nullptr};
        mApp = std::make_unique<QCoreApplication>(argc, argv);
        gFolder = std::make_unique<TempDir>();
        gCertificates = std::make_unique<TestCertificates>(TestCertificates::Create(gFolder->path()));
        // defaultConfiguration returns a copy, so the added CA counts only once the copy is set
        // back. It joins the CAs already there, and with it the peer's certificate passes normal
        // verification instead of having the checks turned off.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QString::fromStdString(gCertificates->path("ca_cert.pem")));
        QSslConfiguration::setDefaultConfiguration(tls);
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(gLog);
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
        // spdlog drops lines below info by default. At trace level they reach gLog too, so a token
        // written in a debug line would also be found at the end.
        spdlog::set_level(spdlog::level::trace);
    }
    void TearDown() override
    {
        // Whatever the tests did, the token never reached a log line.
        EXPECT_EQ(gLog.str().find(kToken.toStdString()), std::string::npos);
        // Undone in the reverse order of SetUp: the certificates before the folder they were
        // created in, and the application last.
        gCertificates.reset();
        gFolder.reset();
        mApp.reset();
    }

private:
    std::unique_ptr<QCoreApplication> mApp;
};

// Initialising this pointer is what registers the environment, before main runs the tests.
// GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

// Runs the event loop until the condition holds and returns false when the time is up. Replies are
// delivered through that loop, so a plain sleep would never see one. The 30 s are only a ceiling:
// a condition that is met ends the wait early.
bool waitFor(const std::function<bool()>& aDone, int aMs = 30000)
{
    return QTest::qWaitFor(aDone, aMs);
}

webpeer::Options peerOptions()
{
    webpeer::Options options;
    options.certificateFile = gCertificates->path("server_cert.pem");
    options.keyFile = gCertificates->path("server_key.pem");
    return options;
}

QString endpoint(const WebPeer& aPeer, const char* aPath = "/v1/chat/completions")
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(aPeer.httpsPort()).arg(QLatin1String(aPath));
}

// The route description handed to the peer. Callers may insert further keys before routing it, as
// the tests do with "split" and "rate".
QJsonObject answer(const QString& aBody, int aStatus = 200)
{
    return QJsonObject{
        {"status", aStatus}, {"body", aBody}, {"headers", QJsonObject{{"Content-Type", "application/json"}}}};
}

// One signal of the repository. openAIError carries no id, so an error is stored with dbid -1, and
// isResult tells an empty result from an error with empty text.
struct Outcome
{
    bool isResult;
    QString text;
    int dbid;
};

// The layer over its client, as the AI manager makes them, and what it reported.
struct Client
{
    // The connections are made here, before any request can be sent, so no outcome is missed. The
    // lambdas write through this, so a Client has to stay where it was made.
    explicit Client(const QString& aEndpoint, const QString& aToken = kToken)
        : api(nullptr), repository(&api, aToken, aEndpoint, nullptr)
    {
        QObject::connect(&repository, &OpenAIRepository::openAIResult, &repository,
                         [this](QString aResult, int aDbid) {
                             outcomes.push_back({true, aResult, aDbid});
                         });
        QObject::connect(&repository, &OpenAIRepository::openAIError, &repository, [this](QString aError) {
            outcomes.push_back({false, aError, -1});
        });
    }
    // Waits for at least aCount outcomes, then handles the events already pending, so that a
    // surplus signal has a chance to show. Callers therefore check the exact size afterwards.
    bool waitForOutcomes(std::size_t aCount)
    {
        const bool arrived = waitFor([&] { return outcomes.size() >= aCount; });
        QCoreApplication::processEvents();
        return arrived;
    }

    // Declared before the repository, which receives its address: members are built in this order
    // and destroyed in reverse, so the client outlives the layer that uses it.
    ArtificialIntelligenceAPI api;
    OpenAIRepository repository;
    std::vector<Outcome> outcomes;
};

} // namespace

// Each row is one request and the service's answer to it; the request must carry the prompt and
// the token as the service expects, and the answer must end in the row's result or error.
TEST(ChatCompletionPeer, EachAnswerOfTheServiceEndsInItsResultOrError)
{
    const QString correction = OpenAIRepository::correctionPrompt();
    const QString translation = OpenAIRepository::translationPrompt();
    struct Row
    {
        const char* name;
        QString language; // empty: a correction
        QString text;
        QString answer;
        bool isResult;
        QString expected;
        int split = 0;
    };
    // aContent is raw JSON, so a string brings its own quotes and null can be passed bare. A
    // single arg call replaces only the %1 of the pattern: the one inside "50%1 de remise" is
    // inserted text and stays.
    const auto content = [](const QString& aContent) {
        return QStringLiteral("{\"choices\":[{\"message\":{\"role\":\"assistant\",\"content\":%1}}]}")
            .arg(aContent);
    };
    // Empty content is a valid result, while null or absent content is an error with an empty
    // text; only isResult separates these rows.
    const std::vector<Row> rows{
        {"correction", "", "helo wrld", content("\"hello world\""), true, "hello world"},
        {"translation", "German", "good morning", content("\"Guten Morgen\""), true, "Guten Morgen"},
        {"empty text", "", "", content("\"\""), true, ""},
        {"%1 in the text stays", "French", "50%1 off", content("\"50%1 de remise\""), true, "50%1 de remise"},
        {"two choices, the first counts", "", "x",
         "{\"choices\":[{\"message\":{\"content\":\"first\"}},{\"message\":{\"content\":\"second\"}}]}", true,
         "first"},
        {"UTF-8 answer", "", "x",
         content(QString::fromUtf8("\"gr\xc3\xbc\xc3\x9f"
                                   "e\"")),
         true,
         QString::fromUtf8("gr\xc3\xbc\xc3\x9f"
                           "e")},
        {"answer in small chunks", "", "x", content("\"chunked answer\""), true, "chunked answer", 3},
        {"null content", "", "x", content("null"), false, ""},
        {"no content", "", "x", "{\"choices\":[{\"message\":{}}]}", false, ""},
        {"not JSON", "", "x", "<html>oops</html>", false, "Invalid JSON!"},
        {"a JSON array", "", "x", "[1,2]", false, "Invalid JSON!"},
        {"no choices", "", "x", "{\"id\":\"a\"}", false, "No 'choices' array found!"},
        {"choices not an array", "", "x", "{\"choices\":{}}", false, "No 'choices' array found!"},
        {"empty choices", "", "x", "{\"choices\":[]}", false, "Choices array is empty!"},
        {"no message", "", "x", "{\"choices\":[{\"text\":\"a\"}]}", false, "No 'message' object found!"},
        {"message not an object", "", "x", "{\"choices\":[{\"message\":\"a\"}]}", false,
         "No 'message' object found!"},
    };
    WebPeer peer(peerOptions());
    Client client(endpoint(peer));
    int dbid = 100;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Forgets the requests of the row before, so that the count of one below belongs to this
        // row alone.
        peer.clear();
        QJsonObject route = answer(row.answer);
        if (row.split)
            route.insert("split", row.split);
        peer.route("POST", "/v1/chat/completions", route);
        // Without this the wait below would return at once on the outcome of the previous row.
        client.outcomes.clear();
        // A new id for each row, 101 for the first, so an id left over from an earlier request
        // would not match.
        ++dbid;
        const bool sent = row.language.isEmpty()
                              ? client.repository.requestCorrection(row.text, dbid)
                              : client.repository.requestTranslation(row.language, row.text, dbid);
        ASSERT_TRUE(sent);
        ASSERT_TRUE(client.waitForOutcomes(1));
        ASSERT_EQ(client.outcomes.size(), 1u);
        EXPECT_EQ(client.outcomes[0].isResult, row.isResult);
        EXPECT_EQ(client.outcomes[0].text, row.expected);
        if (row.isResult) {
            EXPECT_EQ(client.outcomes[0].dbid, dbid);
        }

        const std::vector<webpeer::Request> requests = peer.requests();
        ASSERT_EQ(requests.size(), 1u);
        const webpeer::Request& request = requests[0];
        EXPECT_EQ(request.listener, "https");
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/v1/chat/completions");
        EXPECT_EQ(request.headers.at("authorization"), "Bearer " + kToken.toStdString());
        EXPECT_EQ(request.headers.at("content-type"), "application/json");
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
        // replace works in place, hence the copy of the prompt. The language goes in before the
        // text is appended, so for French and "50%1 off" the prompt names French and still ends in
        // '50%1 off'. The last quote closes the one that both prompts leave open.
        const QString prompt =
            (row.language.isEmpty() ? correction : QString(translation).replace("%1", row.language)) +
            row.text + QLatin1Char('\'');
        const QJsonObject expected{
            {"model", "gpt-4o-mini"},
            {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", prompt}}}},
        };
        // Compared as parsed objects, so key order and spacing do not matter but an extra or
        // missing key fails. A body that is not JSON parses to an empty object and fails as well.
        EXPECT_EQ(body, expected) << request.body;
        // The writer's indented form.
        EXPECT_NE(request.body.find("\n    \"messages\""), std::string::npos) << request.body;
    }
    // The prompts themselves, word for word.
    EXPECT_EQ(correction,
              QStringLiteral("Correct the following text for grammar and clarity. Only return the "
                             "corrected version without adding, interpreting, or modifying the meaning "
                             "beyond necessary corrections. Text to correct:'"));
    // The loop builds its expected prompts from these same functions and would accept any wording;
    // only these literals pin it.
    EXPECT_EQ(translation,
              QStringLiteral("Translate the following text into %1. Only return the translated text. "
                             "Do not interpret, analyze, or modify the meaning of the text in any way. "
                             "Text to translate:'"));
}

// A refusal shows at once as a false return. The peer has a working route all along, so a request
// sent by mistake would appear in its record.
TEST(ChatCompletionPeer, NothingIsSentWithoutATokenOrToAnEndpointThatIsNotHttps)
{
    WebPeer peer(peerOptions());
    peer.route("POST", "/v1/chat/completions", answer("{\"choices\":[{\"message\":{\"content\":\"a\"}}]}"));
    Client noToken(endpoint(peer), QString());
    EXPECT_FALSE(noToken.repository.requestCorrection("x", 1));
    EXPECT_FALSE(noToken.repository.requestTranslation("German", "x", 1));

    // Aimed at the peer's real plain listener, so that a request slipping through would arrive and
    // be counted rather than fail to connect.
    Client plain(QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(peer.httpPort()));
    EXPECT_FALSE(plain.repository.requestCorrection("x", 1));
    // In turn: a foreign scheme, an empty address, https without a host, and a path without scheme
    // or host.
    for (const QString& other : {QStringLiteral("ftp://127.0.0.1/v1"), QString(),
                                 QStringLiteral("https:///v1"), QStringLiteral("/v1/chat/completions")}) {
        plain.repository.setEndpoint(other);
        EXPECT_FALSE(plain.repository.requestTranslation("German", "x", 1)) << other.toStdString();
    }
    // The token set later is used; the endpoint set later too.
    noToken.repository.setToken(kToken);
    EXPECT_TRUE(noToken.repository.requestCorrection("x", 7));
    ASSERT_TRUE(noToken.waitForOutcomes(1));
    EXPECT_EQ(noToken.outcomes[0].dbid, 7);
    // The wait above ran the event loop, so an error signal queued by one of the refusals would be
    // here by now: a refused call reports through its return value only.
    EXPECT_TRUE(noToken.outcomes.size() == 1 && plain.outcomes.empty());
    const std::vector<webpeer::Request> requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].listener, "https");
}

// A failure of the service or of the connection is reported with its text, never with the token.
TEST(ChatCompletionPeer, FailuresOfTheServiceAreReportedWithoutTheToken)
{
    WebPeer peer(peerOptions());
    peer.route("POST", "/unauthorized", answer("{\"error\":{\"message\":\"Incorrect API key\"}}", 401));
    peer.route("POST", "/broken", answer("{\"error\":\"internal\"}", 500));
    peer.route("POST", "/stall", QJsonObject{{"stall", true}});
    // Another origin: the token must not follow a redirect there.
    peer.route("POST", "/moved",
               QJsonObject{{"status", 307}, {"location", peer.secondHttpUrl("/v1/chat/completions")}});
    const heldports::ClosedTcpPort closed;
    const quint16 closedPort = closed.Port();
    Client client(endpoint(peer, "/unauthorized"));
    // Ends the request to /stall, which gets no complete answer, long before the 30 s limit of
    // waitFor.
    client.api.setInactivityTimeout(1500);
    // An HTTP error of each class (401 and 500), a port that refuses the connection, a stalled
    // answer and a redirect. A 307 keeps method and body, so following it would repeat the POST at
    // the other origin.
    const QString endpoints[] = {endpoint(peer, "/unauthorized"), endpoint(peer, "/broken"),
                                 QStringLiteral("https://127.0.0.1:%1/v1/chat/completions").arg(closedPort),
                                 endpoint(peer, "/stall"), endpoint(peer, "/moved")};
    for (const QString& address : endpoints) {
        SCOPED_TRACE(address.toStdString());
        client.outcomes.clear();
        client.repository.setEndpoint(address);
        // True even for the closed port: the call only tells that the request was started, and the
        // failure follows as a signal.
        ASSERT_TRUE(client.repository.requestCorrection("x", 3));
        ASSERT_TRUE(client.waitForOutcomes(1));
        ASSERT_EQ(client.outcomes.size(), 1u);
        EXPECT_FALSE(client.outcomes[0].isResult);
        EXPECT_FALSE(client.outcomes[0].text.isEmpty());
        EXPECT_FALSE(client.outcomes[0].text.contains(kToken));
    }
    EXPECT_TRUE(client.outcomes[0].text.size() > 0);
    // The peer is not cleared in this test, so its record covers all five endpoints, the redirect
    // included.
    for (const webpeer::Request& request : peer.requests())
        EXPECT_NE(request.listener, "http2") << request.target;
}

// A new request stops the one before: only the latest is answered, with its own chat and body.
TEST(ChatCompletionPeer, OnlyTheLatestOfOverlappingRequestsIsAnswered)
{
    WebPeer peer(peerOptions());
    QJsonObject slow = answer("{\"choices\":[{\"message\":{\"content\":\"old answer\"}}]}");
    // Keeps the first answer under way while the second request is made.
    slow.insert("rate", 20);
    peer.route("POST", "/slow", slow);
    peer.route("POST", "/v1/chat/completions",
               answer("{\"choices\":[{\"message\":{\"content\":\"new answer\"}}]}"));
    Client client(endpoint(peer, "/slow"));
    ASSERT_TRUE(client.repository.requestCorrection("first", 1));
    // The first request must have reached the peer before the second starts; otherwise the test
    // could pass without any overlap.
    ASSERT_TRUE(waitFor([&] { return !peer.requests().empty(); }));
    client.repository.setEndpoint(endpoint(peer));
    ASSERT_TRUE(client.repository.requestTranslation("German", "second", 2));
    ASSERT_TRUE(client.waitForOutcomes(1));
    // Long enough for the slow answer to have ended, had it not been stopped.
    waitFor([] { return false; }, 500);
    // The stopped request must stay silent altogether: an error reported for it would make two
    // outcomes, just as its late answer would.
    ASSERT_EQ(client.outcomes.size(), 1u);
    EXPECT_TRUE(client.outcomes[0].isResult);
    EXPECT_EQ(client.outcomes[0].text, QStringLiteral("new answer"));
    EXPECT_EQ(client.outcomes[0].dbid, 2);
}
