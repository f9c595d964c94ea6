// The start of the client as scripts/run makes it, measured from outside: tlhost spawned with the
// built plug-in until it prints the first frame of the plug-in's window (a fresh profile each
// time, and a copy of a profile whose chat database holds 100,000 received messages, stored by
// the client itself from the test server's waiting messages), beside tlhost spawned to show an
// empty Qt Quick window instead (the same process, Qt and platform, no plug-in); and tlhost
// spawned with a fresh profile until signed in and synchronised at the KELD test server on
// loopback TLS (the time is the host's own, taken when the synchronisation ends), beside its
// floor: one bare Argon2id derivation at the key store's password level, one TLS handshake with
// the same server and the sign-in request and reply written and read by hand.
//
// The floor of the first frame, beside the same reference and beside the plug-in: tlhost
// loading the plug-in's library as for a start (its linked libraries, static initialisers and
// resources) without starting it, and showing a window of a Quick Controls button in the
// platform's style under a Qt5Compat colour overlay (the modules the UI kit's buttons and icons on
// the sign-in screen are drawn with). Whatever the plug-in does to reach its first frame beyond
// that is its own cost.
//
// The first frame beside that floor again, under a case of its own (start_to_first_frame_over_floor).
//
// A first sign-in with 100,000 messages waiting at the test server (signed_in_with_100k_backlog):
// tlhost spawned with a fresh profile until it has signed in, taken the backlog, settled its
// chats list and, on its way out, stored every message (the database worker's queue is drained
// before the process ends), beside the floor of storing that backlog: the same 100,000 chat
// messages, as the server's frames, read from the transport framing, decoded and inserted into a
// chat database of the client's schema (its indexes and full-text rows) by a bare SQLCipher
// loop, a thousand rows per transaction, as the worker groups them.
//
// Resident memory after start (resident_after_start, counter rss_mb): tlhost restarting a profile
// that holds the 100,000 received messages, 20 s after it signed in again with no chat open,
// beside the same start of a profile that holds 1,000.
//
// The windows are drawn on the offscreen platform, so the figures do not depend on a display.
#include "PeerFrame.h"
#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefPool.h"
#include "keldcodec/keld_frame.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/TMessageKELD_AUTH_REPLY.h"
#include "keldmessages/TMessageKELD_AUTH_REQ.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "storage/KeyStoreCrypto.h"
#include "storage/TSQLite_ChatDB.h"
#include "storage/TSQLite_Record.h"
#include "storage_raw_messages.h"

#include "KeldServer.h"
#include "bench_child.h"

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>
#include <asio/write.hpp>
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::Child;
using bench::spawn;

// The run profile's material (secrets and certificates, made with scripts/run-profile.sh), a
// private copy of tlhost with its certs folder, and the KELD test server.
class Setting
{
public:
    // With aWaitingMessages, the server's directory adds that many messages from bob to alice,
    // and a first sign-in stores them in a profile that every later start copies (unless
    // aSeed is false: the backlog then waits for each fresh profile's first sign-in).
    explicit Setting(int aWaitingMessages = 0, bool aSeed = true)
    {
        char pattern[] = "/tmp/host-start-bench.XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("mkdtemp");
        mRoot = pattern;
        fs::create_directories(mRoot / "bin");
        fs::copy_file(TLHOST_PATH, tlhost());
        const std::string command = "bash -c 'set -e; source \"" SOURCE_DIR "/scripts/run-profile.sh\"; "
                                    "profile_prepare \"" +
                                    (mRoot / "material").string() + "\"; profile_install_certs \"" +
                                    (mRoot / "material").string() + "\" \"" + (mRoot / "bin/certs").string() +
                                    "\"'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("the run profile could not be made");
        const fs::path material = mRoot / "material";
        const fs::path ports = mRoot / "ports";
        std::string directory = SOURCE_DIR "/tests/data/keldserver/run-directory.txt";
        if (aWaitingMessages > 0) {
            directory = (mRoot / "directory.txt").string();
            fs::copy_file(SOURCE_DIR "/tests/data/keldserver/run-directory.txt", directory);
            std::ofstream out(directory, std::ios::app);
            for (int i = 1; i <= aWaitingMessages; ++i)
                out << "message " << 1000 + i << " 102 101 Message number " << i
                    << " of the backlog, with a few words more to give it an ordinary length.\n";
        }
        mServer = spawn({KELDSERVER_PATH, "--directory", directory, "--certificate",
                         (material / "pki/server_cert.pem").string(), "--key",
                         (material / "pki/server_key.pem").string(), "--ports-file", ports.string()},
                        {});
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!fs::exists(ports) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(ports);
        std::string word;
        int plain = 0, tls = 0, tunnel = 0;
        in >> word >> plain >> word >> tls >> word >> tunnel;
        if (!plain)
            throw std::runtime_error("the KELD test server did not start");
        mPorts = std::to_string(plain) + "," + std::to_string(tunnel) + "," + std::to_string(tls);
        mTlsPort = static_cast<std::uint16_t>(tls);
        if (aWaitingMessages > 0 && aSeed) {
            try {
                seed(aWaitingMessages);
            } catch (...) {
                stop();
                throw;
            }
        }
    }
    ~Setting() { stop(); }

    std::string tlhost() const { return (mRoot / "bin/tlhost").string(); }
    std::uint16_t tlsPort() const { return mTlsPort; }
    std::string caFile() const { return (mRoot / "material/pki/ca_cert.pem").string(); }
    std::string root() const { return mRoot.string(); }

    // A fresh profile: the secrets file and nothing the client wrote; or a copy of the seeded one.
    std::vector<std::string> freshProfile()
    {
        const fs::path profile = mRoot / ("profile-" + std::to_string(++mProfiles));
        if (!mSeeded.empty())
            fs::copy(mSeeded, profile, fs::copy_options::recursive);
        for (const char* folder : {"home", "config", "data", "state", "cache", "runtime"})
            fs::create_directories(profile / folder);
        fs::remove_all(profile / "runtime" / "locks");
        fs::permissions(profile / "runtime", fs::perms::owner_all);
        if (!fs::exists(profile / "keld-secrets.conf"))
            fs::copy_file(mRoot / "material/keld-secrets.conf", profile / "keld-secrets.conf");
        // The copy is written out before the start: a client's first flush to the disk would
        // otherwise wait for the journal to take the whole copy (tens of megabytes with the
        // backlog), which a user's start never meets.
        ::sync();
        const std::string p = profile.string();
        return {"HOME=" + p + "/home",
                "XDG_CONFIG_HOME=" + p + "/config",
                "XDG_DATA_HOME=" + p + "/data",
                "XDG_STATE_HOME=" + p + "/state",
                "XDG_CACHE_HOME=" + p + "/cache",
                "XDG_RUNTIME_DIR=" + p + "/runtime",
                "TALVORO_KELD_SECRETS_FILE=" + p + "/keld-secrets.conf",
                "TALVORO_KELD_PORTS=" + mPorts,
                "QT_QPA_PLATFORM=offscreen"};
    }

    std::vector<std::string> hostArguments(const std::vector<std::string>& aProfile) const
    {
        const std::string runtime = aProfile[5].substr(aProfile[5].find('=') + 1);
        return {tlhost(), "--no-host-window", "--lock-folder", runtime + "/locks", "--plugin-dir", CHAT_DIR};
    }

private:
    void stop()
    {
        if (mServer)
            mServer->finish(true);
        std::error_code ec;
        fs::remove_all(mRoot, ec);
    }

    // Signs alice in once with the password and waits until the client has stored the backlog
    // (the chats list settles only after the database worker has taken every message).
    void seed(int aMessages)
    {
        const std::vector<std::string> profile = freshProfile();
        std::vector<std::string> arguments = hostArguments(profile);
        for (const char* a :
             {"--sign-in", "127.0.0.1", "alice", "-", "--quit-when-signed-in", "--sign-in-timeout", "1800"})
            arguments.emplace_back(a);
        auto host = spawn(arguments, profile, "alice-pw\n");
        const std::optional<std::string> line = host->waitFor("tlhost: signed in as ");
        const std::size_t at = line ? line->find(" chats, ") : std::string::npos;
        const int unread = at == std::string::npos ? 0 : std::atoi(line->c_str() + at + 8);
        if (host->finish() != 0 || unread < aMessages)
            throw std::runtime_error("the profile with " + std::to_string(aMessages) +
                                     " messages could not be made: " + line.value_or("no sign-in"));
        std::fprintf(stderr, "host_start_bench: seeded %s\n", line->c_str());
        mSeeded = mRoot / ("profile-" + std::to_string(mProfiles));
    }

    fs::path mRoot;
    fs::path mSeeded;
    std::unique_ptr<Child> mServer;
    std::string mPorts;
    std::uint16_t mTlsPort = 0;
    int mProfiles = 0;
};

// The size of the backlog (the client takes about ten seconds to make the profile of 100,000).
// HOST_START_BENCH_BACKLOG names another size.
int backlogSize()
{
    const char* given = std::getenv("HOST_START_BENCH_BACKLOG");
    const int size = given ? std::atoi(given) : 0;
    return size > 0 ? size : 100000;
}

Setting& setting()
{
    static Setting s;
    return s;
}

Setting& backlogSetting()
{
    static Setting s(backlogSize());
    return s;
}

// The backlog waits at the server for every fresh profile.
Setting& waitingBacklogSetting()
{
    static Setting s(backlogSize(), false);
    return s;
}

// The profile of the reference of resident memory: a hundredth of the backlog.
Setting& smallBacklogSetting()
{
    static Setting s(std::max(1, backlogSize() / 100));
    return s;
}

enum class Window
{
    Plugin, // the plug-in started as by the host
    Empty,  // an empty Qt Quick window, no plug-in
    Floor,  // the plug-in's library loaded, a window of the first screen's indispensable modules
};

void measureFirstFrame(benchmark::State& aState, Setting& s, Window aWindow)
{
    for (auto _ : aState) {
        const std::vector<std::string> profile = s.freshProfile();
        std::vector<std::string> arguments = s.hostArguments(profile);
        arguments.push_back("--quit-after-first-frame");
        if (aWindow == Window::Empty)
            arguments.push_back("--empty-window");
        else if (aWindow == Window::Floor)
            arguments.push_back("--floor-window");
        const auto start = Clock::now();
        auto host = spawn(arguments, profile);
        const bool seen = host->waitFor("tlhost: first frame after ").has_value();
        const auto end = Clock::now();
        const int code = host->finish();
        if (!seen || code != 0) {
            aState.SkipWithError("tlhost showed no frame");
            return;
        }
        aState.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

void BM_FirstFrameOfThePluginWindow(benchmark::State& aState)
{
    measureFirstFrame(aState, setting(), Window::Plugin);
}

void BM_FirstFrameOfAnEmptyWindow(benchmark::State& aState)
{
    measureFirstFrame(aState, setting(), Window::Empty);
}

void BM_FirstFrameOfTheFloorWindow(benchmark::State& aState)
{
    measureFirstFrame(aState, setting(), Window::Floor);
}

void BM_FirstFrameWithABacklog(benchmark::State& aState)
{
    measureFirstFrame(aState, backlogSetting(), Window::Plugin);
}

void BM_FirstFrameOfAnEmptyWindowBesideTheBacklog(benchmark::State& aState)
{
    measureFirstFrame(aState, backlogSetting(), Window::Empty);
}

// Start to signed in and synchronised, as the host reports it (before the lists settle).
void BM_StartToSignedIn(benchmark::State& aState)
{
    Setting& s = setting();
    for (auto _ : aState) {
        const std::vector<std::string> profile = s.freshProfile();
        std::vector<std::string> arguments = s.hostArguments(profile);
        for (const char* a : {"--sign-in", "127.0.0.1", "alice", "-", "--quit-when-signed-in"})
            arguments.emplace_back(a);
        auto host = spawn(arguments, profile, "alice-pw\n");
        const std::optional<std::string> line = host->waitFor("tlhost: signed in as ");
        const int code = host->finish();
        const std::size_t at = line ? line->rfind("synchronised after ") : std::string::npos;
        if (!line || code != 0 || at == std::string::npos) {
            aState.SkipWithError("tlhost did not sign in");
            return;
        }
        const double ms = std::stod(line->substr(at + std::string("synchronised after ").size()));
        aState.SetIterationTime(ms / 1000.0);
    }
}

// The floor of a first sign-in: the key store's one password derivation (the password level's
// passes and memory), then a TLS connection to the server, verified against its CA, and the
// sign-in request written as one message frame, until the accepted reply has been read.
void BM_SignedInFloor(benchmark::State& aState)
{
    Setting& s = setting();
    if (sodium_init() < 0) {
        aState.SkipWithError("sodium_init failed");
        return;
    }
    const std::string password = "alice-pw";
    TMessageKELD_AUTH_REQ request;
    request.UserName = std::string("alice");
    request.UserPwd = password;
    for (auto _ : aState) {
        const auto start = Clock::now();
        unsigned char salt[crypto_pwhash_SALTBYTES];
        randombytes_buf(salt, sizeof salt);
        unsigned char key[keystore::kDerivedKeyBytes];
        if (crypto_pwhash(key, sizeof key, password.data(), password.size(), salt,
                          keystore::kOpsLimits[keystore::kHighestLevel],
                          keystore::kMemLimits[keystore::kHighestLevel], crypto_pwhash_ALG_ARGON2ID13) != 0) {
            aState.SkipWithError("crypto_pwhash failed");
            return;
        }
        benchmark::DoNotOptimize(key);

        asio::io_context io;
        asio::ssl::context context(asio::ssl::context::tls_client);
        context.load_verify_file(s.caFile());
        context.set_verify_mode(asio::ssl::verify_peer);
        asio::ssl::stream<asio::ip::tcp::socket> stream(io, context);
        stream.next_layer().connect({asio::ip::address_v4::loopback(), s.tlsPort()});
        stream.next_layer().set_option(asio::ip::tcp::no_delay(true));
        stream.handshake(asio::ssl::stream_base::client);
        asio::write(stream, asio::buffer(keldpeer::encodeFrame(
                                0, keldpeer::kMessage,
                                keldserver::KeldServer::frame(MSGT_KELD_AUTH_REQ, request.Encode()))));
        keldpeer::FrameReader reader;
        int result = -1;
        char buffer[16384];
        while (result < 0) {
            const std::size_t n = stream.read_some(asio::buffer(buffer));
            reader.append(std::string_view(buffer, n));
            keldpeer::Frame frame;
            while (reader.next(frame) == keldpeer::FrameReader::Result::Frame) {
                if (frame.type != keldpeer::kMessage)
                    continue;
                const std::string payload = frame.compressed()
                                                ? keldpeer::zlibInflate(frame.payload).value_or(std::string())
                                                : frame.payload;
                const TKeldFrame keld(payload);
                if (keld.Type.get() == MSGT_KELD_AUTH_REPLY)
                    result = TMessageKELD_AUTH_REPLY(keld.Body.get()).Result.get();
            }
        }
        const auto end = Clock::now();
        std::error_code ignored;
        stream.next_layer().close(ignored);
        if (result != 0) {
            aState.SkipWithError("the server refused the sign-in");
            return;
        }
        aState.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

// A first sign-in that takes the whole backlog: from the spawn until the host has reported the
// lists settled and ended, which it does only once the database worker has stored every
// message queued to it.
void BM_SignedInWithTheBacklog(benchmark::State& aState)
{
    Setting& s = waitingBacklogSetting();
    const int backlog = backlogSize();
    for (auto _ : aState) {
        const std::vector<std::string> profile = s.freshProfile();
        std::vector<std::string> arguments = s.hostArguments(profile);
        for (const char* a :
             {"--sign-in", "127.0.0.1", "alice", "-", "--quit-when-signed-in", "--sign-in-timeout", "1800"})
            arguments.emplace_back(a);
        const auto start = Clock::now();
        auto host = spawn(arguments, profile, "alice-pw\n");
        const std::optional<std::string> line = host->waitFor("tlhost: signed in as ");
        const int code = host->finish();
        const auto end = Clock::now();
        const std::size_t at = line ? line->find(" chats, ") : std::string::npos;
        const int unread = at == std::string::npos ? 0 : std::atoi(line->c_str() + at + 8);
        if (code != 0 || unread < backlog) {
            aState.SkipWithError("the backlog was not taken");
            return;
        }
        aState.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

// The floor: the backlog's chat messages as the server frames them, read back from the
// transport framing, decoded, made into rows and upserted a thousand per transaction into a
// fresh chat database of the client's schema under a raw key.
void BM_BacklogStoredByABareLoop(benchmark::State& aState)
{
    const int backlog = backlogSize();
    const std::string key = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    // Frame by frame, as the reads of a connection bring them.
    std::vector<std::string> wire;
    wire.reserve(static_cast<std::size_t>(backlog));
    for (int i = 1; i <= backlog; ++i) {
        TMessageKELD_CHAT chat;
        chat.DbId = 102;
        chat.RealSrcID = 102;
        chat.DstID = 101;
        chat.SrcUser = std::string("bob");
        chat.SrcNameUNI = std::string("Bob Baker");
        chat.SN = 1000 + i;
        chat.Tag = "waiting-" + std::to_string(1000 + i);
        chat.Kind = 0;
        chat.MsgUNI = "Message number " + std::to_string(i) +
                      " of the backlog, with a few words more to give it an ordinary length.";
        chat.FromMe = false;
        chat.TimeSend = std::string("2026-12-31 10:00:00.000Z");
        wire.push_back(keldpeer::encodeFrame(0, keldpeer::kMessage,
                                             keldserver::KeldServer::frame(MSGT_KELD_CHAT, chat.Encode())));
    }
    // Counted across the case's repetitions: a repetition that began again at the first folder
    // would open the database an earlier one filled, and its upserts would only find the rows.
    static int round = 0;
    for (auto _ : aState) {
        aState.PauseTiming();
        const std::string base = setting().root() + "/floor-" + std::to_string(++round) + "/user.sqlite";
        fs::create_directories(fs::path(base).parent_path());
        int serverId = -1;
        {
            TSQLite_ChatDB made;
            if (made.openDatabase(base, key) != 0) {
                aState.SkipWithError("the floor's database did not open");
                return;
            }
            serverId = made.ensure_Server("bench", "127.0.0.1", "+00:00")->id;
            auto account = std::make_shared<TKELDAgentPref>();
            account->SetDbId(101);
            account->SetUser("alice");
            made.insert_Account(serverId, account);
            auto pool = std::make_shared<TKELDAgentPrefPool>();
            auto peer = std::make_shared<TKELDAgentPref>();
            peer->SetDbId(102);
            peer->SetUser("bob");
            pool->Add(peer);
            made.insert_Contacts(serverId, 101, pool);
        }
        sqlite3* raw = raw_messages::openRaw(base + "4", key);
        sqlite3_stmt* upsert = nullptr;
        raw_messages::check(sqlite3_prepare_v2(raw, raw_messages::kUpsert, -1, &upsert, nullptr), raw);
        aState.ResumeTiming();

        keldpeer::FrameReader reader;
        keldpeer::Frame frame;
        int stored = 0;
        raw_messages::check(sqlite3_exec(raw, "BEGIN TRANSACTION;", nullptr, nullptr, nullptr), raw);
        for (const std::string& bytes : wire) {
            reader.append(bytes);
            if (reader.next(frame) != keldpeer::FrameReader::Result::Frame)
                continue;
            const std::string payload = frame.compressed()
                                            ? keldpeer::zlibInflate(frame.payload).value_or(std::string())
                                            : frame.payload;
            const TKeldFrame keld(payload);
            const TMessageKELD_CHAT chat(keld.Body.get());
            TSQLite_Msg row;
            row.server_id = serverId;
            row.owner_id = 101;
            row.peer_id = chat.RealSrcID.get();
            row.sn = chat.SN.get();
            row.src_id = chat.RealSrcID.get();
            row.dst_id = chat.DstID.get();
            row.parent_sn = chat.Parent_id.get();
            row.tag = chat.Tag.get();
            row.msg = chat.MsgUNI.get();
            row.kind = chat.Kind.get();
            row.time_send = chat.TimeSend.get();
            row.msg_flag = chat.Flag.get();
            row.file_size = "0";
            raw_messages::upsert(raw, upsert, row);
            if (++stored % 1000 == 0)
                raw_messages::check(
                    sqlite3_exec(raw, "COMMIT TRANSACTION; BEGIN TRANSACTION;", nullptr, nullptr, nullptr),
                    raw);
        }
        raw_messages::check(sqlite3_exec(raw, "COMMIT TRANSACTION;", nullptr, nullptr, nullptr), raw);

        aState.PauseTiming();
        sqlite3_finalize(upsert);
        sqlite3_close_v2(raw);
        if (stored != backlog) {
            aState.SkipWithError("the floor stored fewer messages than the backlog");
            return;
        }
        aState.ResumeTiming();
    }
}

// The resident set of a started profile, read 20 s after the host reported it signed in again.
void measureResidentAfterStart(benchmark::State& aState, Setting& s)
{
    double megabytes = 0;
    for (auto _ : aState) {
        const std::vector<std::string> profile = s.freshProfile();
        std::vector<std::string> arguments = s.hostArguments(profile);
        // A stored user: the host signs in with the stored sign-in and reports it; it stays.
        for (const char* a : {"--sign-in", "127.0.0.1", "alice", "-"})
            arguments.emplace_back(a);
        const auto start = Clock::now();
        auto host = spawn(arguments, profile, "alice-pw\n");
        const bool signedIn = host->waitFor("tlhost: signed in as ").has_value();
        const auto end = Clock::now();
        if (!signedIn) {
            host->finish(true);
            aState.SkipWithError("tlhost did not sign in");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(20));
        std::ifstream status("/proc/" + std::to_string(host->pid) + "/status");
        std::string word;
        double kilobytes = 0;
        while (status >> word) {
            if (word == "VmRSS:") {
                status >> kilobytes;
                break;
            }
        }
        host->finish(true);
        megabytes += kilobytes / 1024.0;
        aState.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    aState.counters["rss_mb"] = benchmark::Counter(megabytes / static_cast<double>(aState.iterations()));
}

void BM_ResidentAfterStartWithTheBacklog(benchmark::State& aState)
{
    measureResidentAfterStart(aState, backlogSetting());
}

void BM_ResidentAfterStartWithAHundredth(benchmark::State& aState)
{
    measureResidentAfterStart(aState, smallBacklogSetting());
}

} // namespace

BENCHMARK(BM_FirstFrameOfThePluginWindow)
    ->Name("start_to_first_frame:ours")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrameOfAnEmptyWindow)
    ->Name("start_to_first_frame:reference")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// The floor beside the empty window (the least ratio the plug-in's start can reach), and the
// plug-in beside its floor (what the plug-in adds of its own).
BENCHMARK(BM_FirstFrameOfTheFloorWindow)
    ->Name("start_to_first_frame_floor:ours")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrameOfAnEmptyWindow)
    ->Name("start_to_first_frame_floor:reference")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrameOfThePluginWindow)
    ->Name("start_to_first_frame_above_floor:ours")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrameOfTheFloorWindow)
    ->Name("start_to_first_frame_above_floor:reference")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrameOfThePluginWindow)
    ->Name("start_to_first_frame_over_floor:ours")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrameOfTheFloorWindow)
    ->Name("start_to_first_frame_over_floor:reference")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrameWithABacklog)
    ->Name("start_to_first_frame_100k_messages:ours")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrameOfAnEmptyWindowBesideTheBacklog)
    ->Name("start_to_first_frame_100k_messages:reference")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartToSignedIn)
    ->Name("start_to_signed_in_fresh_profile:ours")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignedInFloor)
    ->Name("start_to_signed_in_fresh_profile:reference")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SignedInWithTheBacklog)
    ->Name("signed_in_with_100k_backlog:ours")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BacklogStoredByABareLoop)
    ->Name("signed_in_with_100k_backlog:reference")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ResidentAfterStartWithTheBacklog)
    ->Name("resident_after_start:ours")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResidentAfterStartWithAHundredth)
    ->Name("resident_after_start:reference")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
