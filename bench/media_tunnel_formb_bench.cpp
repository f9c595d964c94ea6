// 1,000-byte payloads written as form B packets (AES-256-GCM and HMAC-SHA256) by one tunnel socket
// and read back by another over loopback, beside the same work done by hand: one EVP AES-256-GCM
// seal and HMAC per packet, a bare UDP send and receive, the HMAC checked and the body opened.
#include "net/TunnelSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kPayload = 1000;
const std::vector<uint8_t> kKey = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                   0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
const std::vector<uint8_t> kSalt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

// Both ends get the same key and salt, without which the receiver could not check or open what the
// sender wrote; only the source tag differs. The caller owns the socket and still has to bind it
// or set its destination port.
std::unique_ptr<CZEV_TunnelSocket> Transport(uint64_t tag)
{
    auto socket = std::make_unique<CZEV_TunnelSocket>();
    socket->cryptoType = 8;
    socket->sourceTag = tag;
    socket->destinationAddress = "127.0.0.1";
    // The lengths 16 and 14 repeat the sizes of the two arrays, as do the memcpy calls in the bare
    // benchmark. Change them together.
    socket->AddCryptoContext(3, kKey.data(), 16, kSalt.data(), 14, 0);
    return socket;
}

// One thread does both halves: the written datagram waits in the receiver's socket buffer until
// ReadPacket takes it. The receiver is bound first because the sender needs the port that the
// system chose.
void BM_FormBWriteAndRead(benchmark::State& state)
{
    auto receiver = Transport(0x99);
    receiver->Bind("127.0.0.1", 0);
    std::string address;
    uint16_t port = 0;
    receiver->Network().GetLocalEndpoint(address, port);
    auto sender = Transport(0x1122334455667788ULL);
    sender->destinationPort = port;
    std::vector<uint8_t> payload(kPayload, 0x41);
    // Reused by all iterations, so that constructing it is not part of the measured work.
    CZEV_TunnelPacket packet;
    for (auto _ : state) {
        // The read is tried only after a successful write, and it must return exactly 1,000 bytes.
        // A failure stops the benchmark, so that a cheap failed pass never counts as a fast one.
        if (sender->WritePacket(payload.data(), kPayload, 6010, 0) <= 0 ||
            receiver->ReadPacket(packet) != static_cast<int>(kPayload))
            throw std::runtime_error("form B packet lost");
        benchmark::DoNotOptimize(packet.GetData());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The || chain runs in order: getsockname is asked only after bind succeeded, and it reports the
// port that the kernel picked for port 0.
int LoopbackSocket(uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("socket");
    port = ntohs(address.sin_port);
    return fd;
}

// The fair floor: the same header, body, tag and MAC with the keys fixed, no tunnel objects.
void BM_BareGcmHmac(benchmark::State& state)
{
    uint16_t receiverPort = 0;
    uint16_t senderPort = 0;
    const int receiver = LoopbackSocket(receiverPort);
    const int sender = LoopbackSocket(senderPort);
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    destination.sin_port = htons(receiverPort);

    // AES-256 takes 32 bytes of key. The first 16 are kKey and the rest stay zero.
    std::array<uint8_t, 32> key{};
    std::memcpy(key.data(), kKey.data(), 16);
    // The 14 salt bytes followed by two zero bytes.
    std::array<uint8_t, 16> macKey{};
    std::memcpy(macKey.data(), kSalt.data(), 14);
    // Only bytes 8 to 13 change, with the packet index; the others stay zero.
    std::array<uint8_t, 16> iv{};
    EVP_CIPHER_CTX* seal = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* open = EVP_CIPHER_CTX_new();
    // Two bytes more than the payload are encrypted, 1,002 in all.
    std::vector<uint8_t> body(kPayload + 2, 0x41);
    // 22 + 1,000 + 16 + 32 = 1,070 bytes. The loop lays them out as a 20-byte header, the
    // 1,002-byte body, the 16-byte tag and the 32-byte HMAC, which gives the same sum.
    std::vector<uint8_t> packet(22 + kPayload + 16 + 32);
    std::vector<uint8_t> received(65536);
    std::vector<uint8_t> plain(kPayload + 2);
    uint64_t index = 0;
    for (auto _ : state) {
        // Seal: header, GCM body and tag, HMAC of all before it.
        std::memcpy(packet.data() + 12, &index, 8);
        // The IV takes the low six bytes of the index (on a little-endian machine), while the
        // header carries all eight. GCM must not see one IV twice under the same key, hence the
        // increment for each packet.
        std::memcpy(iv.data() + 8, &index, 6);
        ++index;
        int written = 0;
        int finished = 0;
        unsigned macLength = 0;
        // Body and tag: 1,002 + 16 = 1,018 bytes.
        const size_t sealed = body.size() + 16;
        // The order matters: the cipher is chosen first, then the IV length is raised from GCM's
        // default of 12 to 16, and only then are key and IV given. The tag can be fetched only
        // after the final call, and the HMAC comes last because it covers header, body and tag.
        // The first failing step skips the rest.
        bool ok =
            EVP_EncryptInit_ex(seal, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(seal, EVP_CTRL_AEAD_SET_IVLEN, 16, nullptr) == 1 &&
            EVP_EncryptInit_ex(seal, nullptr, nullptr, key.data(), iv.data()) == 1 &&
            EVP_EncryptUpdate(seal, packet.data() + 20, &written, body.data(),
                              static_cast<int>(body.size())) == 1 &&
            EVP_EncryptFinal_ex(seal, packet.data() + 20 + written, &finished) == 1 &&
            EVP_CIPHER_CTX_ctrl(seal, EVP_CTRL_AEAD_GET_TAG, 16, packet.data() + 20 + body.size()) == 1 &&
            HMAC(EVP_sha256(), macKey.data(), 16, packet.data(), 20 + sealed, packet.data() + 20 + sealed,
                 &macLength) != nullptr;
        const size_t total = 20 + sealed + 32;
        ok = ok && ::sendto(sender, packet.data(), total, 0, reinterpret_cast<const sockaddr*>(&destination),
                            sizeof destination) == static_cast<ssize_t>(total);
        // Open: wait for the datagram, check the MAC, then the tag.
        pollfd entry{receiver, POLLIN, 0};
        // Waiting at most 200 ms keeps a lost datagram from blocking recv for good.
        ok = ok && ::poll(&entry, 1, 200) == 1;
        // The buffer is larger than any UDP datagram, so a longer one would show its full length
        // and fail the comparison with total.
        const ssize_t got = ok ? ::recv(receiver, received.data(), received.size(), 0) : -1;
        uint8_t expected[32];
        // The HMAC covers the first 1,070 - 32 = 1,038 bytes and is compared before anything is
        // decrypted. The expected tag must be set before the final call, which is the step that
        // checks it. The IV is still the one used for sealing, as both halves run in the same
        // pass.
        ok = ok && got == static_cast<ssize_t>(total) &&
             HMAC(EVP_sha256(), macKey.data(), 16, received.data(), total - 32, expected, &macLength) !=
                 nullptr &&
             CRYPTO_memcmp(expected, received.data() + total - 32, 32) == 0 &&
             EVP_DecryptInit_ex(open, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
             EVP_CIPHER_CTX_ctrl(open, EVP_CTRL_AEAD_SET_IVLEN, 16, nullptr) == 1 &&
             EVP_DecryptInit_ex(open, nullptr, nullptr, key.data(), iv.data()) == 1 &&
             EVP_DecryptUpdate(open, plain.data(), &written, received.data() + 20,
                               static_cast<int>(body.size())) == 1 &&
             EVP_CIPHER_CTX_ctrl(open, EVP_CTRL_AEAD_SET_TAG, 16, received.data() + 20 + body.size()) == 1 &&
             EVP_DecryptFinal_ex(open, plain.data() + written, &finished) == 1;
        if (!ok)
            throw std::runtime_error("bare packet lost");
        benchmark::DoNotOptimize(plain.data());
    }
    EVP_CIPHER_CTX_free(seal);
    EVP_CIPHER_CTX_free(open);
    ::close(sender);
    ::close(receiver);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Both run on one thread, so the default CPU time covers the sending and the receiving half alike.
BENCHMARK(BM_FormBWriteAndRead)->Name("tunnel_formb_1000b_write_read:ours");
BENCHMARK(BM_BareGcmHmac)->Name("tunnel_formb_1000b_write_read:reference");

} // namespace

BENCHMARK_MAIN();
