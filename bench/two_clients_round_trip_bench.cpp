// A text's round trip between the two clients of scripts/run: alice's and bob's tlhost with the
// built plug-in, signed in at the KELD test server on loopback TLS (the run's directory), alice's
// conversation with bob open and bob's with alice open. Each of 100 texts is typed into alice's
// composer beforehand; the time runs from her Return (through the automation socket) until bob's
// open conversation holds one row more. Beside it, the same texts through two bare engine bridges
// (KeldEngineInterface), signed in as alice and bob at the same server: from alice's send until
// bob's bridge hands the chat over. The figure of each side is the median over the 100 texts, and
// the 90th percentile as a counter.
//
// Both hosts draw on the offscreen platform, so the figures do not depend on a display; the hosts
// are stopped before the bridges sign in, so that no client takes the bridges' texts.
#include "base/KeldHelpers.h"
#include "bridge/KeldEngineInterface.h"
#include "keldmessages/ChatSync.h"
#include "keldmessages/TMessageKELD_CHAT.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "bench_child.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The registered benchmark names and the index arithmetic in report's example below rest on 100; a
// change here needs the names changed too.
constexpr int kTexts = 100;
// The ids under which the two users know each other: chat row ids in the clients and the recipient
// id in the bridges. They must match the test server's directory.
constexpr int kAlice = 101;
constexpr int kBob = 102;

// Both benchmarks send these same lines, so their texts have equal lengths. text(7) begins with
// "Text number 7 of".
std::string text(int aIndex)
{
    return "Text number " + std::to_string(aIndex) + " of the round trip, about as long as an ordinary line.";
}

using bench::Child;
using bench::spawn;

// One client's automation socket: a command a line, an answer a line.
class Automation
{
public:
    // Tries to connect until the client listens, for up to two minutes. Each attempt uses a new
    // socket, since one whose connect failed is not to be reused, and the deadline is looked at
    // after the attempt, so there is at least one.
    explicit Automation(const fs::path& aSocket)
    {
        const auto deadline = Clock::now() + 120s;
        for (;;) {
            // SOCK_CLOEXEC keeps the descriptor out of programs started later: bob's client is
            // spawned while alice's connection is already open.
            mFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // sun_path is a short fixed array, and snprintf cuts a longer path to fit, so the
            // profile folders must stay at short paths.
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", aSocket.c_str());
            if (::connect(mFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                return;
            ::close(mFd);
            mFd = -1;
            if (Clock::now() > deadline)
                throw std::runtime_error("no automation socket at " + aSocket.string());
            std::this_thread::sleep_for(50ms);
        }
    }
    ~Automation()
    {
        if (mFd >= 0)
            ::close(mFd);
    }

    // The value of an "ok" answer (empty without one); an error answer throws.
    std::string operator()(const std::string& aLine)
    {
        // The newline ends the command, so aLine must not contain one. The answer is read before
        // the function returns, which keeps commands and answers in step.
        const std::string line = aLine + "\n";
        // MSG_NOSIGNAL turns a write to a closed socket into an error here; otherwise SIGPIPE
        // would end the whole benchmark. A partial send counts as failure too.
        if (::send(mFd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("the client closed its socket");
        std::size_t end;
        // A read may bring part of a line or more than one, so bytes collect in mPending. With "ok
        // 3" and a newline followed by "o", the answer is "ok 3" and "o" stays for the next call.
        while ((end = mPending.find('\n')) == std::string::npos) {
            char buffer[65536];
            const ssize_t n = ::read(mFd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            // 0 means the client closed its end, a negative value other than an interrupted call a
            // failed read; in neither case will the rest of the answer come.
            if (n <= 0)
                throw std::runtime_error("the client closed its socket");
            mPending.append(buffer, static_cast<std::size_t>(n));
        }
        std::string answer = mPending.substr(0, end);
        mPending.erase(0, end + 1);
        if (answer == "ok")
            return {};
        // "ok 12" gives "12". Whatever is neither a bare "ok" nor starts with "ok " is thrown
        // together with the command that caused it.
        if (answer.rfind("ok ", 0) == 0)
            return answer.substr(3);
        throw std::runtime_error(aLine + ": " + answer);
    }

    // Asks again every 20 ms until aCheck holds; throws after a minute.
    void until(const std::string& aWhat, const std::function<bool()>& aCheck)
    {
        const auto deadline = Clock::now() + 60s;
        // Checks before the first sleep, so a condition that already holds costs no wait. The
        // deadline is only looked at between checks; a check that blocks can run past it.
        while (!aCheck()) {
            if (Clock::now() > deadline)
                throw std::runtime_error("not " + aWhat + " after a minute");
            std::this_thread::sleep_for(20ms);
        }
    }

    // atoi gives 0 for an empty or non-numeric answer, so a property without a value reads as 0.
    int integer(const std::string& aLine) { return std::atoi((*this)(aLine).c_str()); }

private:
    int mFd = -1;
    std::string mPending;
};

// The run's material (made with scripts/run-profile.sh), a private tlhost with its certs folder
// and the KELD test server on the run's directory; the same for both sides.
class Setting
{
public:
    // The steps build on each other: the folder, the host's copy in it, the keys and certificates
    // made by the run's script, then the server that loads them. Its port numbers are known last,
    // from the file it writes.
    Setting()
    {
        char pattern[] = "/tmp/two-clients-bench.XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("mkdtemp");
        mRoot = pattern;
        fs::create_directories(mRoot / "bin");
        fs::copy_file(TLHOST_PATH, tlhost());
        // Calls bash by name because std::system uses sh, which need not know "source". With set
        // -e a failing step becomes the exit status tested below. The script stands in single
        // quotes with its paths in double quotes, so the paths must contain neither.
        const std::string command = "bash -c 'set -e; source \"" SOURCE_DIR "/scripts/run-profile.sh\"; "
                                    "profile_prepare \"" +
                                    material().string() + "\"; profile_install_certs \"" +
                                    material().string() + "\" \"" + certs().string() + "\"'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("the run profile could not be made");
        const fs::path ports = mRoot / "ports";
        mServer =
            spawn({KELDSERVER_PATH, "--directory", SOURCE_DIR "/tests/data/keldserver/run-directory.txt",
                   "--certificate", (material() / "pki/server_cert.pem").string(), "--key",
                   (material() / "pki/server_key.pem").string(), "--ports-file", ports.string()},
                  {});
        mServer->keepDraining();
        const auto deadline = Clock::now() + 30s;
        while (!fs::exists(ports) && Clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        std::ifstream in(ports);
        // The file is read as pairs of a word and a number, and the words are dropped, so the
        // order plain, tls, tunnel is what assigns the ports. If the file never appeared, plain
        // stays 0 and the test below throws.
        std::string word;
        in >> word >> plain >> word >> tls >> word >> tunnel;
        if (!plain)
            throw std::runtime_error("the KELD test server did not start");
    }
    ~Setting()
    {
        // The server is stopped before its files are deleted. The error_code form of remove_all
        // keeps a failed deletion from throwing out of the destructor.
        if (mServer)
            mServer->finish(true);
        std::error_code ec;
        fs::remove_all(mRoot, ec);
    }

    std::string tlhost() const { return (mRoot / "bin/tlhost").string(); }
    fs::path material() const { return mRoot / "material"; }
    fs::path certs() const { return mRoot / "bin/certs"; }
    // The order differs from that of the ports file: tunnel comes before tls. Ports read as plain
    // 5000, tls 5001 and tunnel 5002 give "5000,5002,5001".
    std::string ports() const
    {
        return std::to_string(plain) + "," + std::to_string(tunnel) + "," + std::to_string(tls);
    }
    fs::path root() const { return mRoot; }

    int plain = 0;
    int tls = 0;
    int tunnel = 0;

private:
    fs::path mRoot;
    std::unique_ptr<Child> mServer;
};

Setting& setting()
{
    // Built on first use, so a run that filters out both benchmarks starts no server, and shared
    // by both sides afterwards. If the constructor throws, the next call tries again. It is
    // destroyed after main returns.
    static Setting s;
    return s;
}

// One user's tlhost as scripts/run starts it, on a fresh profile, signed in with the password.
class Host
{
public:
    // aRun is part of the profile's name, as in "alice-1", so a later pair of clients does not
    // meet the data of an earlier one. The constructor returns only when the client has reported
    // its sign-in and its automation socket is connected.
    Host(Setting& aSetting, const std::string& aUser, const std::string& aPassword, int aRun)
    {
        const fs::path profile = aSetting.root() / (aUser + "-" + std::to_string(aRun));
        for (const char* folder : {"home", "config", "data", "state", "cache", "runtime"}) {
            fs::create_directories(profile / folder);
            // Owner-only access is what the XDG rules demand of the runtime folder; the other
            // folders get the same.
            fs::permissions(profile / folder, fs::perms::owner_all);
        }
        fs::permissions(profile, fs::perms::owner_all);
        const std::string p = profile.string();
        // Home and XDG folders all point into the profile, which keeps the settings and data of
        // whoever runs the benchmark out of it.
        const std::vector<std::string> environment = {
            "HOME=" + p + "/home",
            "XDG_CONFIG_HOME=" + p + "/config",
            "XDG_DATA_HOME=" + p + "/data",
            "XDG_STATE_HOME=" + p + "/state",
            "XDG_CACHE_HOME=" + p + "/cache",
            "XDG_RUNTIME_DIR=" + p + "/runtime",
            "TALVORO_KELD_SECRETS_FILE=" + (aSetting.material() / "keld-secrets.conf").string(),
            "TALVORO_KELD_PORTS=" + aSetting.ports(),
            "QT_QPA_PLATFORM=offscreen"};
        const fs::path socket = profile / "runtime/automation.sock";
        // The argument "-" stands where the password would be; the password itself is handed to
        // spawn apart from the argument list.
        mChild = spawn({aSetting.tlhost(), "--no-host-window", "--lock-folder", p + "/runtime/locks",
                        "--plugin-dir", CHAT_DIR, "--automation", socket.string(), "--sign-in", "127.0.0.1",
                        aUser, "-"},
                       environment, aPassword + "\n");
        if (!mChild->waitFor("tlhost: signed in as "))
            throw std::runtime_error(aUser + "'s client did not sign in");
        mChild->keepDraining();
        automation = std::make_unique<Automation>(socket);
    }
    ~Host()
    {
        // The client may close the socket before it answers "quit", which operator() reports as an
        // exception; it must not leave the destructor. The socket is closed next, and only then is
        // the child finished.
        try {
            (*automation)("quit");
        } catch (const std::exception&) {
        }
        automation.reset();
        mChild->finish(false);
    }

    void openChat(int aDbid)
    {
        (*automation)("click-row chatsList DBID " + std::to_string(aDbid));
        // The click's answer alone does not show that the conversation is open, so the chat id on
        // display is asked for until it is the wanted one.
        automation->until("showing the chat",
                          [&] { return automation->integer("get chatList chatDBID") == aDbid; });
    }

    std::unique_ptr<Automation> automation;

private:
    std::unique_ptr<Child> mChild;
};

struct Clients
{
    // Brings both clients to the state the timing needs: each has the other's conversation open.
    // Bob can open his only after a first text from alice has put her row in his list, so the
    // order of the steps matters.
    explicit Clients(int aRun)
        : alice(setting(), "alice", "alice-pw", aRun), bob(setting(), "bob", "bob-pw", aRun)
    {
        Automation& a = *alice.automation;
        Automation& b = *bob.automation;
        alice.openChat(kBob);
        // bob's chats list has alice's row once she wrote.
        a("type msgTextArea the first text, not measured");
        a("key msgTextArea Return");
        // The answer holds the ids in brackets, and the brackets keep 101 from matching inside a
        // longer id such as 1010. The number is kAlice written out and must change with it.
        b.until("listing alice's chat",
                [&] { return b("rows chatsList DBID").find("[101]") != std::string::npos; });
        bob.openChat(kAlice);
        // Waits until the first text is displayed, so that it is not counted as the arrival of the
        // first measured one.
        b.until("showing the first text", [&] { return b.integer("get chatList/list count") > 0; });
    }
    Host alice;
    Host bob;
};

// Kept between calls of the benchmark function, so the clients sign in once. The bridge benchmark
// and main clear it explicitly.
std::unique_ptr<Clients> gClients;
// Raised before the Clients constructor runs, so even an attempt after a failed one gets new
// profile folders.
int gRuns = 0;

// Takes the times by value because it sorts them, and needs at least one: with none, n / 2 - 1
// would wrap around. For 100 values the median is the mean of those at index 49 and 50, and the
// 90th percentile is the one at index 90, the 91st smallest.
void report(benchmark::State& aState, std::vector<double> aSeconds)
{
    std::sort(aSeconds.begin(), aSeconds.end());
    const std::size_t n = aSeconds.size();
    const double median = n % 2 ? aSeconds[n / 2] : (aSeconds[n / 2 - 1] + aSeconds[n / 2]) / 2;
    // The library takes this value, in seconds, as the iteration's time because the benchmarks are
    // registered with UseManualTime.
    aState.SetIterationTime(median);
    aState.counters["p90_ms"] = aSeconds[(n * 9) / 10] * 1000.0;
}

void BM_ClientsRoundTrip(benchmark::State& aState)
{
    try {
        if (!gClients)
            gClients = std::make_unique<Clients>(++gRuns);
        Automation& a = *gClients->alice.automation;
        Automation& b = *gClients->bob.automation;
        for (auto _ : aState) {
            std::vector<double> seconds;
            for (int i = 0; i < kTexts; ++i) {
                a("type msgTextArea " + text(i));
                // Typing and this count come before the clock starts. The count is taken anew for
                // each text, so one row more can only be compared with the state just before the
                // Return.
                const int before = b.integer("get chatList/list count");
                const auto start = Clock::now();
                a("key msgTextArea Return");
                // Asked back to back: each question is a round through bob's event loop.
                const auto deadline = start + 60s;
                while (b.integer("get chatList/list count") <= before) {
                    if (Clock::now() > deadline)
                        throw std::runtime_error("a text did not reach bob's conversation");
                }
                // The clock stops when the answer with the higher count is back, so a figure
                // includes the query that noticed the row.
                seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            }
            report(aState, std::move(seconds));
        }
    } catch (const std::exception& error) {
        // A failure anywhere above marks this benchmark as failed with its message, and the
        // program goes on to the next one.
        aState.SkipWithError(error.what());
    }
}

// Never instantiated; it exists to reach engine(). A derived class may name an inherited protected
// member through itself, and the resulting member pointer has the base class's type, so it can be
// applied to a plain KeldEngineInterface.
class BridgeAccess : public KeldEngineInterface
{
public:
    static void useCertificates(KeldEngineInterface& aBridge, const fs::path& aFolder)
    {
        TKeldEngine* const engine = (aBridge.*(&BridgeAccess::engine))();
        keldDefaultTlsSettings(engine->FTlsSettings, aFolder.string());
    }
};

// Runs Qt's events while it waits, as nothing in this program calls exec(). processEvents returns
// at once when nothing is pending, so this polls without sleeping and adds no pause to the
// figures. The last check counts an event handled just as the time ran out.
bool waitUntil(const std::function<bool()>& aDone, int aMs = 60000)
{
    QDeadlineTimer deadline(aMs);
    while (!aDone() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return aDone();
}

// A bare bridge signed in and synchronised (the engine holds chats until then).
struct Bridge
{
    // Certificates, ports and signal handlers are set before the first request, so no reply can
    // arrive unheard. The handlers capture this, so the object must stay where it was built.
    Bridge(const std::string& aUser, const std::string& aPassword)
        : bridge(QStringLiteral("bench-") + QString::fromStdString(aUser))
    {
        Setting& s = setting();
        BridgeAccess::useCertificates(bridge, s.certs());
        bridge.SetCommMode(0);
        bridge.SetUseProxy(false);
        bridge.SetTcpPort(s.plain);
        bridge.SetTunnelPort(s.tunnel);
        bridge.SetTlsPort(s.tls);
        // A refused sign-in leaves signedIn false, just as a missing reply does, so it is reported
        // only after the full minute of waitUntil.
        QObject::connect(&bridge, &KeldEngineInterface::AuthReplyReceived, &bridge,
                         [this](int aResult, QString, int, int, bool) { signedIn = aResult == 0; });
        QObject::connect(
            &bridge, &KeldEngineInterface::ChatSyncReplyReceived, &bridge,
            [this](std::shared_ptr<const std::vector<msg_keld_chat_sync>>) { synchronised = true; });
        // Keeps only the latest tag, which is enough because the next text is sent only after the
        // previous one has arrived.
        QObject::connect(&bridge, &KeldEngineInterface::ChatEventReceived, &bridge,
                         [this](std::shared_ptr<TMessageKELD_CHAT> aChat) {
                             if (aChat)
                                 lastTag = aChat->Tag.get();
                         });
        // The wait is skipped if the request could not be sent; both cases end in the same
        // exception.
        if (!bridge.SendAuthReqMessage(QStringLiteral("tls://127.0.0.1"), QString::fromStdString(aUser),
                                       QString::fromStdString(aPassword), QString()) ||
            !waitUntil([&] { return signedIn; }))
            throw std::runtime_error(aUser + "'s bridge did not sign in");
        if (!bridge.SendChatSyncReqMessage(std::make_shared<TStringList>(), std::make_shared<TStringList>(),
                                           std::make_shared<TObjectList<msg_keld_chat_sync_small*>>(), 0,
                                           0) ||
            !waitUntil([&] { return synchronised; }))
            throw std::runtime_error(aUser + "'s bridge did not synchronise");
    }
    // Runs while the flags and lastTag, which the handlers write, still exist; as the first
    // member, bridge is destroyed after them.
    ~Bridge() { bridge.Shutdown(); }

    KeldEngineInterface bridge;
    bool signedIn = false;
    bool synchronised = false;
    std::string lastTag;
};

void BM_BridgesRoundTrip(benchmark::State& aState)
{
    // No client takes the bridges' texts.
    gClients.reset();
    try {
        Setting& s = setting();
        // The bridges live in this process, so the path that the hosts get through their own
        // environment must be put into this one, before the bridges are built.
        qputenv("TALVORO_KELD_SECRETS_FILE", (s.material() / "keld-secrets.conf").string().c_str());
        Bridge alice("alice", "alice-pw");
        Bridge bob("bob", "bob-pw");
        // Static, so the numbering goes on if the library calls the function again, and no tag is
        // used twice. A tag left from an earlier text therefore cannot end a wait early.
        static int serial = 0;
        for (auto _ : aState) {
            std::vector<double> seconds;
            for (int i = 0; i < kTexts; ++i) {
                const std::string tag = "bridge-round-trip-" + std::to_string(++serial);
                const auto start = Clock::now();
                alice.bridge.SendChatMessage(kBob, tag, text(i), 0);
                // One thread serves both bridges: this wait runs alice's pending events as well as
                // bob's.
                if (!waitUntil([&] { return bob.lastTag == tag; }))
                    throw std::runtime_error("a text did not reach bob's bridge");
                seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            }
            report(aState, std::move(seconds));
        }
    } catch (const std::exception& error) {
        aState.SkipWithError(error.what());
    }
}

} // namespace

// One iteration already covers all the texts, and the time reported is the median set by report,
// so the library must neither choose the count nor use its own clock.
BENCHMARK(BM_ClientsRoundTrip)
    ->Name("text_round_trip_median_of_100:ours")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BridgesRoundTrip)
    ->Name("text_round_trip_median_of_100:reference")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The application object must exist before the bridges and waitUntil use Qt's event loop,
    // hence a main of its own instead of BENCHMARK_MAIN.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    // Makes the clients quit while the server and their profile folders still exist. Left to the
    // end of the program, gClients would be destroyed after the static in setting(), which was
    // constructed later.
    gClients.reset();
    benchmark::Shutdown();
    return 0;
}
