// keldserver: the loopback test server as a program. Serves the users and contacts of a
// directory file (see KeldDirectory.h) until it is interrupted, so that a real client can sign
// in to it on 127.0.0.1.
//
//   keldserver --directory FILE [--certificate PEM --key PEM] [--ports-file FILE] [--state FILE]
//
// With --state the numbering of the chats and the chats held for their recipients are kept in
// FILE, so a later run on the same file resumes them.
// Without a certificate only the plain listener runs (a client must then allow unencrypted
// connections). The ports are printed on one line, "plain <p> tls <t> tunnel <u>", and written
// to the ports file when one is given. Each read notice the directory relays is printed as it
// comes, "read <author dbid> <reader dbid> <tag>", and each accepted sign-in, "sign-in <login>
// password|token".
#include "KeldDirectory.h"
#include "KeldServer.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int)
{
    stopRequested = 1;
}
} // namespace

int main(int argc, char** argv)
{
    std::string directoryFile;
    std::string portsFile;
    std::string stateFile;
    keldpeer::PeerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--directory" && hasValue)
            directoryFile = argv[++i];
        else if (arg == "--certificate" && hasValue)
            options.certificateFile = argv[++i];
        else if (arg == "--key" && hasValue)
            options.privateKeyFile = argv[++i];
        else if (arg == "--ports-file" && hasValue)
            portsFile = argv[++i];
        else if (arg == "--state" && hasValue)
            stateFile = argv[++i];
        else {
            std::cerr
                << "usage: keldserver --directory FILE [--certificate PEM --key PEM] [--ports-file FILE] "
                   "[--state FILE]\n";
            return 2;
        }
    }
    if (directoryFile.empty()) {
        std::cerr << "keldserver: --directory is required\n";
        return 2;
    }
    try {
        keldserver::KeldDirectory directory = keldserver::KeldDirectory::fromFile(directoryFile);
        if (!stateFile.empty())
            directory.keepStateIn(stateFile);
        // A real client drops a session that stays silent for one and a half of its 60-second
        // ping intervals: an idle one is pinged twice as often as that.
        options.keepAliveInterval = std::chrono::seconds(30);
        keldserver::KeldServer server(options);
        directory.serve(server);
        const std::string ports = "plain " + std::to_string(server.plainPort()) + " tls " +
                                  std::to_string(server.tlsPort()) + " tunnel " +
                                  std::to_string(server.tunnelPort());
        std::cout << ports << std::endl;
        if (!portsFile.empty()) {
            // Written whole and renamed, so a reader waiting for the file never sees half a line.
            const std::string partial = portsFile + ".part";
            {
                std::ofstream out(partial);
                out << ports << "\n";
                if (!out.flush())
                    throw std::runtime_error("cannot write the ports file " + portsFile);
            }
            if (std::rename(partial.c_str(), portsFile.c_str()) != 0)
                throw std::runtime_error("cannot write the ports file " + portsFile);
        }
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        std::size_t printedReads = 0;
        std::size_t printedSignIns = 0;
        while (!stopRequested) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const auto signIns = directory.acceptedSignIns();
            for (; printedSignIns < signIns.size(); ++printedSignIns) {
                const auto& s = signIns[printedSignIns];
                std::cout << "sign-in " << directory.users().at(s.dbId).login << ' '
                          << (s.byToken ? "token" : "password") << std::endl;
            }
            const auto reads = directory.readNotices();
            for (; printedReads < reads.size(); ++printedReads) {
                const auto& r = reads[printedReads];
                std::cout << "read " << r.author << ' ' << r.reader << ' ' << r.tag << std::endl;
            }
        }
        server.stop();
    } catch (const std::exception& e) {
        std::cerr << "keldserver: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
