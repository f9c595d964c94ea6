#include "WebPeer.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace webpeer {

namespace {

void writeAll(int fd, const std::string& text)
{
    size_t at = 0;
    while (at < text.size()) {
        const ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n <= 0)
            throw std::runtime_error("web peer: cannot write its command");
        at += size_t(n);
    }
}

} // namespace

WebPeer::WebPeer(const Options& options)
{
    std::vector<std::string> args{"/usr/bin/python3",      WEBPEER_SCRIPT, "--cert",
                                  options.certificateFile, "--key",        options.keyFile};
    if (!options.clientCaFile.empty())
        args.insert(args.end(), {"--client-ca", options.clientCaFile});
    if (!options.secret.empty()) {
        const std::string settings = options.storageFolder + "/webpeer-storage.json";
        QJsonObject config{{"prefix", QString::fromStdString(options.keyPrefix)},
                           {"secret", QString::fromStdString(options.secret)},
                           {"base", QString::fromStdString(options.basePath)},
                           {"quote_uid", options.quoteUid}};
        const int fd = open(settings.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            throw std::runtime_error("web peer: cannot write its storage settings");
        fchmod(fd, 0600);
        const std::string text = QJsonDocument(config).toJson(QJsonDocument::Compact).toStdString();
        try {
            writeAll(fd, text);
        } catch (...) {
            close(fd);
            throw;
        }
        close(fd);
        args.insert(args.end(), {"--storage", settings});
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const int rc = posix_spawn(&mPid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    mInput = in[1];
    mOutput = out[0];
    if (rc != 0) {
        mPid = -1;
        stop();
        throw std::runtime_error("web peer: cannot start /usr/bin/python3");
    }
    const std::string line = readLine(20000);
    int https = 0;
    int http = 0;
    int secondHttp = 0;
    if (std::sscanf(line.c_str(), "PORTS %d %d %d", &https, &http, &secondHttp) != 3) {
        stop();
        throw std::runtime_error("web peer did not start");
    }
    mHttpsPort = static_cast<unsigned short>(https);
    mHttpPort = static_cast<unsigned short>(http);
    mSecondHttpPort = static_cast<unsigned short>(secondHttp);
}

WebPeer::~WebPeer()
{
    stop();
}

QString WebPeer::httpsUrl(const QString& target) const
{
    return QStringLiteral("https://localhost:%1%2").arg(mHttpsPort).arg(target);
}

QString WebPeer::secondHttpUrl(const QString& target) const
{
    return QStringLiteral("http://127.0.0.2:%1%2").arg(mSecondHttpPort).arg(target);
}

QString WebPeer::httpUrl(const QString& target) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(mHttpPort).arg(target);
}

std::string WebPeer::readLine(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto end = mPending.find('\n');
        if (end != std::string::npos) {
            std::string line = mPending.substr(0, end);
            mPending.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{mOutput, POLLIN, 0};
        char chunk[65536];
        ssize_t n = 0;
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0 ||
            (n = read(mOutput, chunk, sizeof chunk)) <= 0)
            throw std::runtime_error("web peer: no answer");
        mPending.append(chunk, size_t(n));
    }
}

QJsonObject WebPeer::command(const QJsonObject& command)
{
    std::lock_guard lock(mMutex);
    writeAll(mInput, QJsonDocument(command).toJson(QJsonDocument::Compact).toStdString() + "\n");
    return QJsonDocument::fromJson(QByteArray::fromStdString(readLine(20000))).object();
}

void WebPeer::route(const QString& method, const QString& path, QJsonObject route)
{
    route.insert("cmd", "route");
    route.insert("method", method);
    route.insert("path", path);
    command(route);
}

std::vector<Request> WebPeer::requests()
{
    std::vector<Request> out;
    const QJsonArray list = command(QJsonObject{{"cmd", "requests"}}).value("requests").toArray();
    for (const auto& item : list) {
        const QJsonObject o = item.toObject();
        Request r;
        r.listener = o.value("listener").toString().toStdString();
        r.method = o.value("method").toString().toStdString();
        r.target = o.value("target").toString().toStdString();
        r.bodyLength = o.value("body_length").toInteger();
        r.bodySha256 = o.value("body_sha256").toString().toStdString();
        r.body = o.value("body").toString().toStdString();
        r.clientStopped = o.value("client_stopped").toBool();
        const QJsonObject headers = o.value("headers").toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            r.headers[it.key().toStdString()] = it.value().toString().toStdString();
        out.push_back(std::move(r));
    }
    return out;
}

void WebPeer::clear()
{
    command(QJsonObject{{"cmd", "clear"}});
}

void WebPeer::forgetFiles()
{
    command(QJsonObject{{"cmd", "forget_files"}});
}

void WebPeer::storageFaults(const QJsonObject& faults)
{
    QJsonObject line = faults;
    line.insert("cmd", "storage_faults");
    command(line);
}

QJsonObject WebPeer::storageState()
{
    return command(QJsonObject{{"cmd", "storage_state"}});
}

void WebPeer::stop()
{
    if (mInput >= 0) {
        // Best effort: the peer ends on "quit" or on the end of its input.
        const char quit[] = "{\"cmd\":\"quit\"}\n";
        [[maybe_unused]] const ssize_t n = write(mInput, quit, sizeof quit - 1);
        close(mInput);
        mInput = -1;
    }
    if (mPid > 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (waitpid(mPid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(mPid, SIGKILL);
                waitpid(mPid, &status, 0);
                break;
            }
            usleep(10000);
        }
        mPid = -1;
    }
    if (mOutput >= 0) {
        close(mOutput);
        mOutput = -1;
    }
}

} // namespace webpeer
