// tlmedia: the console host of the media library. It loads the library, registers every callback
// (each prints one line), and runs a script of commands, one a line:
//   set TEXT                     SetProperties(TEXT)
//   get LENGTH QUERY             GetProperties on a buffer of LENGTH bytes holding QUERY
//                                ("get null QUERY" passes no buffer); prints result, text and hex
//   ext PORT HEX                 SendTunnelExternalPacket
//   save TAG HEX                 SaveExternalPacket
//   saveconf TEXT                the conference configuration TEXT as its three configuration
//                                packets, each through SaveExternalPacket with tag 0
//   rc KIND CODE VALUE FLAGS     SendScreenReceiverRemoteControlEvent
//   screen WIDTH HEIGHT X Y [SEED]
//                                PutInputScreenImage with a generated BGRA picture (with a SEED:
//                                the test picture of ScreenPicture.h)
//   off NAME                     registers null for the callback NAME (as printed)
//   sleep MS
//   wait PATTERN MS              waits until a printed callback line contains PATTERN
//   touch PATH                   creates the file PATH (0600), for another process to wait on
//   waitfile PATH MS             waits until the file PATH exists
// Lines starting with "#" and empty lines are skipped. The exit status is 1 when a wait timed out
// or the script could not be run.
#include "ScreenPicture.h"
#include "talvoro.h"
#include "vesk/vesk.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef TLMEDIA_DEFAULT_LIBRARY
#define TLMEDIA_DEFAULT_LIBRARY "libtalvoro.so"
#endif

namespace {

namespace fs = std::filesystem;

// Guards stdout, g_lines and g_frameCount, since a callback may arrive on another thread than the
// one that runs the script. It is not recursive and Print takes it, so nothing may call Print
// while holding it.
std::mutex g_lock;
std::condition_variable g_printed;
// Never cleared, so a "wait" also matches lines printed before it began.
std::vector<std::string> g_lines; // every callback line, for "wait"
// Filled by main before the first callback is registered and only read afterwards, which is why
// Picture reads it without the lock.
std::string g_framesFolder;
// One numbering for the pictures of all callbacks, so two channels never write to the same file
// name.
unsigned g_frameCount = 0;

// The lock is held over text, line end and flush, so lines from different threads do not mix, and
// a process reading through a pipe gets each line at once. Only callback lines go into g_lines:
// the result line of a command such as "set" can therefore never satisfy a "wait".
void Print(const std::string& line, bool fromCallback)
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (fromCallback) {
        g_lines.push_back(line);
        g_printed.notify_all();
    }
}

// Shown on one line: line ends and other control characters escaped.
std::string Escaped(const char* text, size_t length)
{
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        // Without the unsigned cast a byte such as 0xE9 could be negative, and "%02x" would print
        // it sign-extended instead of as \xe9. Bytes of 127 and above are escaped one by one, so
        // UTF-8 text appears as several escapes. A "wait" pattern has to be written in this
        // escaped form.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 32 || c >= 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

// A null pointer becomes "(null)" while an empty string becomes nothing, so the two can be told
// apart in the output.
std::string Text(const char* text)
{
    return text ? Escaped(text, std::strlen(text)) : "(null)";
}

// Two lower-case digits a byte without separators, the form FromHex reads back. With length 0 the
// pointer is not touched, so the callbacks may pass null together with 0.
std::string Hex(const unsigned char* data, size_t length)
{
    std::string out;
    char pair[4];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", data[i]);
        out += pair;
    }
    return out;
}

// The 32-bit FNV-1a hash: exclusive-or with the byte, then multiply, wrapping modulo 2^32. The
// result depends on the order of the bytes. With no bytes the start value comes back, so a line
// with "sum=811c9dc5" and "bytes=0" stands for an empty picture.
uint32_t Checksum(const uint8_t* data, size_t length, uint32_t hash = 2166136261u)
{
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

// A picture as its size and checksum, and into a raw file when a frames folder is set. Planes of
// I420 (three) or a single packed plane.
std::string Picture(const uint8_t* const* planes, const int32_t* strides, int32_t width, int32_t height,
                    uint32_t fourcc)
{
    // The first letter sits in the lowest byte: "I420" is 0x30323449, printed in decimal as
    // 808596553. Both codes tested here name the same three-plane layout; every other code is
    // treated as one packed plane.
    const bool planar = fourcc == (static_cast<uint32_t>('I') | 'Y' << 8 | 'U' << 16 | 'V' << 24) ||
                        fourcc == (static_cast<uint32_t>('I') | '4' << 8 | '2' << 16 | '0' << 24);
    std::vector<uint8_t> bytes;
    const int planeCount = planar ? 3 : 1;
    // Stops at the first null plane, so an absent array or plane gives a smaller "bytes=" instead
    // of a crash.
    for (int p = 0; p < planeCount && planes && planes[p]; ++p) {
        // The two colour planes have half the size, rounded up: a 161 x 121 picture has colour
        // planes of 81 x 61. A 160 x 120 picture gives 19200 + 4800 + 4800 = 28800 bytes.
        const int32_t rows = p == 0 || !planar ? height : (height + 1) / 2;
        // Planar rows are cut to the visible width, so the checksum does not depend on the padding
        // the strides add. A packed row is taken as the whole stride, padding included, because
        // the bytes per pixel are not known here. The absolute value serves bottom-up pictures,
        // whose negative stride walks back through memory from the first row.
        const int32_t rowBytes = !planar ? std::abs(strides[0]) : (p == 0 ? width : (width + 1) / 2);
        for (int32_t y = 0; y < rows; ++y)
            bytes.insert(bytes.end(), planes[p] + static_cast<ptrdiff_t>(y) * strides[p],
                         planes[p] + static_cast<ptrdiff_t>(y) * strides[p] + rowBytes);
    }
    std::ostringstream out;
    // std::hex comes last on purpose: the size, the code and the byte count before it stay decimal
    // and only the checksum is hexadecimal.
    out << width << 'x' << height << " fourcc=" << fourcc << " bytes=" << bytes.size() << " sum=" << std::hex
        << Checksum(bytes.data(), bytes.size());
    if (!g_framesFolder.empty()) {
        unsigned n = 0;
        {
            // Held only to take a number. It has to be released before this method returns,
            // because the caller passes the result to Print, which locks the same mutex.
            std::lock_guard<std::mutex> guard(g_lock);
            n = g_frameCount++;
        }
        const std::string path = g_framesFolder + "/frame-" + std::to_string(n) + ".raw";
        // The temporary stream is closed at the end of this statement, before the caller prints
        // the line, so whoever sees "file=" in the output finds the file already closed. It holds
        // the bare planes one after another without a header; size and format are only in the
        // printed line.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out << " file=" << path;
    }
    return out.str();
}

// The callbacks: each builds its line from copies of its arguments and prints it.
void OnLog(const char* text, int32_t level)
{
    Print("log " + std::to_string(level) + " " + Text(text), true);
}
void OnError(const char* text)
{
    Print("error " + Text(text), true);
}
void OnSessionToolStart(const char* source)
{
    Print("session_tool_start " + Text(source), true);
}
void OnSessionToolEnd(const char* source, const char* output)
{
    Print("session_tool_end " + Text(source) + " " + Text(output), true);
}
void OnSessionToolProgress(const char* source, const char* text)
{
    Print("session_tool_progress " + Text(source) + " " + Text(text), true);
}
void OnSessionToolError(const char* source, const char* message)
{
    Print("session_tool_error " + Text(source) + " " + Text(message), true);
}
void OnReceiverVad(const int32_t* levels)
{
    std::string line = "audio_receiver_vad";
    // Reads exactly 20 values, so a non-null pointer must lead to at least that many. Null leaves
    // the bare name on the line.
    for (int i = 0; i < 20 && levels; ++i)
        line += " " + std::to_string(levels[i]);
    Print(line, true);
}
void OnSenderVad(int32_t percent)
{
    Print("audio_sender_vad " + std::to_string(percent), true);
}
// The callback signature has no user pointer to tell the sources apart, so each Kind makes a
// function of its own with its own address. Kind indexes kNames and must be 0 to 2.
template <int Kind>
void OnVideoRender(int32_t channel, const uint8_t* image, int32_t size, int32_t width, int32_t height,
                   int32_t stride, uint32_t fourcc)
{
    static const char* const kNames[] = {"preview_render", "receiver_render", "receiver_light_render"};
    const int32_t strides[3] = {stride, 0, 0};
    const uint8_t* planes[3] = {image, nullptr, nullptr};
    // One packed buffer: checksum its bytes as given.
    (void)planes;
    (void)strides;
    std::ostringstream out;
    // "bytes=" shows the size exactly as the library gave it, even a negative one, while the
    // checksum takes no bytes when the image is null or the size is not positive.
    out << kNames[Kind] << " channel=" << channel << " " << width << 'x' << height << " fourcc=" << fourcc
        << " bytes=" << size << " sum=" << std::hex
        << Checksum(image, image && size > 0 ? static_cast<size_t>(size) : 0);
    Print(out.str(), true);
}
// Same scheme as OnVideoRender, for pictures handed over as separate planes. These go through
// Picture, so they also land in the frames folder, which those of OnVideoRender do not.
template <int Kind>
void OnVideoRender2(int32_t channel, const uint8_t** planes, const int32_t* strides, int32_t width,
                    int32_t height, uint32_t fourcc)
{
    static const char* const kNames[] = {"preview_render2", "receiver_render2", "receiver_light_render2"};
    Print(std::string(kNames[Kind]) + " channel=" + std::to_string(channel) + " " +
              Picture(planes, strides, width, height, fourcc),
          true);
}
void OnScreenResize(int32_t width, int32_t height)
{
    Print("screen_resize " + std::to_string(width) + "x" + std::to_string(height), true);
}
void OnScreenRender(const uint8_t* image, int32_t size, int32_t width, int32_t height, int32_t stride,
                    uint32_t fourcc, uint16_t x, uint16_t y)
{
    // Puts the single buffer into the three-plane form Picture takes; the null entries end its
    // loop after the first plane. The line shows both the size the library stated and the byte
    // count Picture worked out from height and stride.
    const uint8_t* planes[3] = {image, nullptr, nullptr};
    const int32_t strides[3] = {stride, 0, 0};
    Print("screen_render size=" + std::to_string(size) + " " +
              Picture(planes, strides, width, height, fourcc) + " pointer=" + std::to_string(x) + "," +
              std::to_string(y),
          true);
}
void OnScreenRender2(const uint8_t** planes, const int32_t* strides, int32_t width, int32_t height,
                     uint32_t fourcc, uint16_t x, uint16_t y)
{
    Print("screen_render2 " + Picture(planes, strides, width, height, fourcc) +
              " pointer=" + std::to_string(x) + "," + std::to_string(y),
          true);
}
void OnRemoteControl(const uint8_t* record, int32_t length)
{
    // The length is signed, so it is tested before the cast: a negative value would turn into a
    // huge size_t.
    Print("remote_control " + Hex(record, record && length > 0 ? static_cast<size_t>(length) : 0), true);
}
void OnMovieEnd()
{
    Print("movie_sender_end", true);
}
void OnSessionReaderEnd()
{
    Print("session_reader_end", true);
}
void OnSessionReaderData(const uint8_t* data, int32_t length)
{
    Print("session_reader_data " + Hex(data, data && length > 0 ? static_cast<size_t>(length) : 0), true);
}
// One function for each Kind, as with OnVideoRender; Kind must be 0 to 6, and Registrations has to
// pair each number with the setter that fits its name.
template <int Kind> void OnDataCast(const char* transfer, const char* text)
{
    static const char* const kNames[] = {"datacast_sender_start",   "datacast_sender_progress",
                                         "datacast_sender_end",     "datacast_sender_client_end",
                                         "datacast_receiver_start", "datacast_receiver_progress",
                                         "datacast_receiver_end"};
    Print(std::string(kNames[Kind]) + " " + Text(transfer) + " " + Text(text), true);
}
void OnTunnelConnect(const char* host, int32_t port)
{
    Print("tunnel_connect " + Text(host) + " " + std::to_string(port), true);
}
void OnTunnelDisconnect(const char* host, int32_t code)
{
    Print("tunnel_disconnect " + Text(host) + " " + std::to_string(code), true);
}
void OnTunnelPacket(const uint8_t* data, int32_t length, uint32_t port)
{
    Print("tunnel_packet " + std::to_string(port) + " " +
              Hex(data, data && length > 0 ? static_cast<size_t>(length) : 0),
          true);
}

// Holds the loaded library. The handle is not closed anywhere, so the function pointers taken from
// it stay valid until the process ends.
struct Library
{
    void* handle = nullptr;
    // Gives null when the library has no such export. F is not checked against the real function:
    // a wrong signature compiles and fails only when it is called. The handle must be set first.
    template <typename F> F Get(const char* name) const { return reinterpret_cast<F>(dlsym(handle, name)); }
};

// Registration of every callback, or of null for one of them; the names are those the lines print.
struct Registration
{
    // The first word of the lines this callback prints, and the word "off" looks for.
    const char* name;
    const char* exportName;
    std::function<void(bool on)> apply; // empty when the library lacks the export
};

// Callback is deduced as the exact pointer type of the function passed in, and the setter's type
// follows from it, so the two cannot drift apart. Nothing is registered yet: that happens when
// apply is called.
template <typename Callback>
Registration Make(const Library& library, const char* name, const char* exportName, Callback callback)
{
    const auto setter = library.Get<void (*)(Callback)>(exportName);
    Registration entry{name, exportName, {}};
    // Captures both pointers by value, so the entry does not depend on the Library object it was
    // made from. Calling it with false hands the setter a null of the right type.
    if (setter)
        entry.apply = [setter, callback](bool on) { setter(on ? callback : nullptr); };
    return entry;
}

// Called by main to register everything and again by Run to serve "off"; both get the same table
// and building it has no effect on the library. A new callback needs a row here, with the name its
// lines begin with.
std::vector<Registration> Registrations(const Library& l)
{
    return {
        Make(l, "log", "SetOnLogFunction", &OnLog),
        Make(l, "error", "SetOnErrorFunction", &OnError),
        Make(l, "session_tool_start", "SetSessionToolOnStart", &OnSessionToolStart),
        Make(l, "session_tool_end", "SetSessionToolOnEnd", &OnSessionToolEnd),
        Make(l, "session_tool_progress", "SetSessionToolOnProgress", &OnSessionToolProgress),
        Make(l, "session_tool_error", "SetSessionToolOnError", &OnSessionToolError),
        Make(l, "audio_receiver_vad", "SetAudioReceiverOnVAD", &OnReceiverVad),
        Make(l, "audio_sender_vad", "SetAudioSenderOnVAD", &OnSenderVad),
        Make(l, "preview_render", "SetVideoPreviewOnRender", &OnVideoRender<0>),
        Make(l, "preview_render2", "SetVideoPreviewOnRender2", &OnVideoRender2<0>),
        Make(l, "receiver_render", "SetVideoReceiverOnRender", &OnVideoRender<1>),
        Make(l, "receiver_render2", "SetVideoReceiverOnRender2", &OnVideoRender2<1>),
        Make(l, "receiver_light_render", "SetVideoReceiverLightOnRender", &OnVideoRender<2>),
        Make(l, "receiver_light_render2", "SetVideoReceiverLightOnRender2", &OnVideoRender2<2>),
        Make(l, "screen_resize", "SetScreenReceiverOnResize", &OnScreenResize),
        Make(l, "screen_render", "SetScreenReceiverOnRender", &OnScreenRender),
        Make(l, "screen_render2", "SetScreenReceiverOnRender2", &OnScreenRender2),
        Make(l, "remote_control", "SetScreenSenderOnRemoteControlEvent", &OnRemoteControl),
        Make(l, "movie_sender_end", "SetMovieSenderOnEnd", &OnMovieEnd),
        Make(l, "session_reader_end", "SetSessionReaderOnEnd", &OnSessionReaderEnd),
        Make(l, "session_reader_data", "SetSessionReaderOnExternalData", &OnSessionReaderData),
        Make(l, "datacast_sender_start", "SetDataCastSenderOnStart", &OnDataCast<0>),
        Make(l, "datacast_sender_progress", "SetDataCastSenderOnProgress", &OnDataCast<1>),
        Make(l, "datacast_sender_end", "SetDataCastSenderOnEnd", &OnDataCast<2>),
        Make(l, "datacast_sender_client_end", "SetDataCastSenderOnClientEnd", &OnDataCast<3>),
        Make(l, "datacast_receiver_start", "SetDataCastReceiverOnStart", &OnDataCast<4>),
        Make(l, "datacast_receiver_progress", "SetDataCastReceiverOnProgress", &OnDataCast<5>),
        Make(l, "datacast_receiver_end", "SetDataCastReceiverOnEnd", &OnDataCast<6>),
        Make(l, "tunnel_connect", "SetTunnelOnConnect", &OnTunnelConnect),
        Make(l, "tunnel_disconnect", "SetTunnelOnDisconnect", &OnTunnelDisconnect),
        Make(l, "tunnel_packet", "SetTunnelOnReceivePacket", &OnTunnelPacket),
    };
}

std::vector<uint8_t> FromHex(const std::string& text)
{
    std::vector<uint8_t> bytes;
    // Comparing i + 1 with the size keeps the loop correct for empty text and drops an odd last
    // digit: "0a1" gives the single byte 0x0a. A pair that does not start with a hexadecimal digit
    // counts as 0.
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    return bytes;
}

// The condition searches all lines so far, before the first sleep and again after each callback
// line. A line that arrived before the command therefore counts, and a second "wait" for the same
// pattern succeeds at once. False means the time ran out.
bool WaitFor(const std::string& pattern, long ms)
{
    std::unique_lock<std::mutex> guard(g_lock);
    return g_printed.wait_for(guard, std::chrono::milliseconds(ms), [&pattern] {
        return std::any_of(g_lines.begin(), g_lines.end(), [&pattern](const std::string& line) {
            return line.find(pattern) != std::string::npos;
        });
    });
}

// "wait PATTERN MS": the pattern is everything between the word and the last field.
bool SplitLast(const std::string& rest, std::string& head, long& number)
{
    // Cutting at the last blank lets the pattern itself hold blanks: "receiver_render2 channel=2
    // 160x120 30000" splits into "receiver_render2 channel=2 160x120" and 30000. Without a blank
    // the outputs stay as they were.
    const size_t blank = rest.find_last_of(' ');
    if (blank == std::string::npos)
        return false;
    head = rest.substr(0, blank);
    // Text that is not a number gives 0, which makes the wait a single check.
    number = std::strtol(rest.c_str() + blank + 1, nullptr, 10);
    return true;
}

// Runs the commands one after another on the calling thread. A failed wait or an unknown command
// sets the status to 1 but does not end the script, so the commands that stop the library at its
// end still run.
int Run(const Library& library, std::istream& script)
{
    const auto setProperties = library.Get<int32_t (*)(const char*)>("SetProperties");
    const auto getProperties = library.Get<int32_t (*)(char*, int32_t)>("GetProperties");
    const auto sendExternal =
        library.Get<int32_t (*)(const uint8_t*, uint32_t, uint32_t)>("SendTunnelExternalPacket");
    const auto saveExternal =
        library.Get<int32_t (*)(const uint8_t*, uint32_t, uint32_t)>("SaveExternalPacket");
    const auto remoteControl =
        library.Get<void (*)(int32_t, uint32_t, int32_t, uint32_t)>("SendScreenReceiverRemoteControlEvent");
    const auto putScreen =
        library
            .Get<void (*)(const uint8_t**, const int32_t*, uint32_t, uint32_t, uint32_t, uint16_t, uint16_t)>(
                "PutInputScreenImage");
    // Checked once before the first command, so the commands below can call these pointers without
    // testing them.
    if (!setProperties || !getProperties || !sendExternal || !saveExternal || !remoteControl || !putScreen) {
        std::cerr << "tlmedia: the library lacks an export\n";
        return 1;
    }
    const std::vector<Registration> registrations = Registrations(library);
    int status = 0;
    std::string line;
    while (std::getline(script, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t blank = line.find(' ');
        const std::string command = line.substr(0, blank);
        // The test for npos is needed because npos + 1 wraps to 0, and a command without arguments
        // would get its own name as its argument.
        const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (command == "set") {
            Print("set " + std::to_string(setProperties(rest.c_str())), false);
        } else if (command == "get") {
            const size_t cut = rest.find(' ');
            const std::string size = rest.substr(0, cut);
            const std::string query = cut == std::string::npos ? "" : rest.substr(cut + 1);
            if (size == "null") {
                // There is no buffer to carry the query, so it is ignored; the library gets null
                // with a length of 16.
                Print("get " + std::to_string(getProperties(nullptr, 16)), false);
                continue;
            }
            // A negative or unreadable length becomes 0, so the conversion to size_t below cannot
            // wrap.
            const long length = std::max(0L, std::strtol(size.c_str(), nullptr, 10));
            // With "get 64 ..." the library is told of bytes 0 to 63, and byte 64 is the guard. It
            // starts as 0, so any other value after "guard=" shows a write past the stated length.
            std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0'); // one guard byte past the end
            // A query longer than the buffer is cut: "get 4 abcdef" passes "abcd", with no
            // terminating zero inside the stated length. That makes it possible to test how the
            // library treats a full buffer.
            std::memcpy(buffer.data(), query.data(), std::min(query.size(), static_cast<size_t>(length)));
            const int32_t result = getProperties(buffer.data(), static_cast<int32_t>(length));
            // Bounded by the length, since the answer may fill the buffer without a terminating
            // zero. The hex dump still covers the whole buffer, including what lies behind the
            // text.
            const size_t textLength = strnlen(buffer.data(), static_cast<size_t>(length));
            Print(
                "get " + std::to_string(result) + " text=" + Escaped(buffer.data(), textLength) + " hex=" +
                    Hex(reinterpret_cast<const unsigned char*>(buffer.data()), static_cast<size_t>(length)) +
                    " guard=" + std::to_string(static_cast<int>(buffer[static_cast<size_t>(length)])),
                false);
        } else if (command == "ext" || command == "save") {
            std::istringstream fields(rest);
            uint32_t number = 0;
            std::string hex;
            // A field that is absent leaves 0 or empty text, so "ext 5" sends a packet of length
            // 0.
            fields >> number >> hex;
            const std::vector<uint8_t> data = FromHex(hex);
            const int32_t result =
                command == "ext" ? sendExternal(data.data(), static_cast<uint32_t>(data.size()), number)
                                 : saveExternal(data.data(), static_cast<uint32_t>(data.size()), number);
            Print(command + " " + std::to_string(result), false);
        } else if (command == "saveconf") {
            // The packets are saved in the order the helper returns them, each with a result line
            // of its own.
            for (const std::vector<uint8_t>& packet : ZEV_VeskConfigurationPackets(rest))
                Print("saveconf " +
                          std::to_string(saveExternal(packet.data(), static_cast<uint32_t>(packet.size()), 0)),
                      false);
        } else if (command == "rc") {
            std::istringstream fields(rest);
            int32_t kind = 0;
            uint32_t code = 0;
            int32_t value = 0;
            uint32_t flags = 0;
            fields >> kind >> code >> value >> flags;
            remoteControl(kind, code, value, flags);
            Print("rc done", false);
        } else if (command == "screen") {
            std::istringstream fields(rest);
            uint32_t width = 0;
            uint32_t height = 0;
            uint16_t x = 0;
            uint16_t y = 0;
            int64_t seed = -1;
            fields >> width >> height >> x >> y;
            // A failed read can store 0 in seed, which would select the seeded picture; setting -1
            // again keeps "no seed" apart from seed 0.
            if (!(fields >> seed))
                seed = -1;
            // Limits the buffer to 8192 x 8192 x 4 = 268435456 bytes and the stride to 32768,
            // which fits its signed type.
            width = std::min(width, 8192u);
            height = std::min(height, 8192u);
            std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
            if (seed >= 0)
                pixels = TlmediaScreenPicture(width, height, static_cast<uint32_t>(seed));
            else
                for (size_t i = 0; i < pixels.size(); ++i)
                    pixels[i] = static_cast<uint8_t>(i * 7);
            const uint8_t* planes[3] = {pixels.data(), nullptr, nullptr};
            const int32_t strides[3] = {static_cast<int32_t>(width * 4), 0, 0};
            // The pointers lead into pixels, which is freed when this branch ends.
            putScreen(planes, strides, width, height, 'B' | 'G' << 8 | 'R' << 16 | 'A' << 24, x, y);
            Print("screen done", false);
        } else if (command == "off") {
            // The whole rest of the line must equal the name, so a trailing blank makes it
            // unknown. An unknown name is printed but leaves the exit status alone.
            const auto found = std::find_if(registrations.begin(), registrations.end(),
                                            [&rest](const Registration& r) { return rest == r.name; });
            if (found != registrations.end() && found->apply)
                found->apply(false);
            Print(found != registrations.end() && found->apply ? "off " + rest : "off unknown " + rest,
                  false);
        } else if (command == "sleep") {
            // Holds up only the script; callbacks on other threads go on printing and filling
            // g_lines.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::strtol(rest.c_str(), nullptr, 10)));
        } else if (command == "wait") {
            std::string pattern;
            long ms = 0;
            if (!SplitLast(rest, pattern, ms)) {
                Print("wait bad line", false);
                status = 1;
            } else if (WaitFor(pattern, ms)) {
                Print("wait ok " + pattern, false);
            } else {
                Print("wait timeout " + pattern, false);
                status = 1;
            }
        } else if (command == "touch") {
            // Append mode creates the file but keeps the content of one that already exists.
            std::ofstream(rest, std::ios::app).close();
            // Replaces the mode that the umask left, so the result is exactly 0600.
            fs::permissions(rest, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
            Print("touch " + rest, false);
        } else if (command == "waitfile") {
            std::string path;
            long ms = 0;
            if (!SplitLast(rest, path, ms)) {
                Print("waitfile bad line", false);
                status = 1;
                continue;
            }
            // A steady clock, so a change of the system time neither shortens nor lengthens the
            // wait.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            while (!fs::exists(path) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Looks once more after the loop, so a file that appeared during the last 10 ms sleep
            // still counts as found.
            if (fs::exists(path)) {
                Print("waitfile ok " + path, false);
            } else {
                Print("waitfile timeout " + path, false);
                status = 1;
            }
        } else {
            Print("unknown command " + command, false);
            status = 1;
        }
    }
    return status;
}

} // namespace

// Returns 2 when the arguments are wrong, the script cannot be opened, the library does not load
// or a callback setter is absent; otherwise the result of Run, 0 or 1. Options may stand before or
// after the script path, but a second plain argument is an error.
int main(int argc, char** argv)
{
    std::string libraryPath = TLMEDIA_DEFAULT_LIBRARY;
    std::string scriptPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--library" && i + 1 < argc)
            libraryPath = argv[++i];
        else if (arg == "--frames" && i + 1 < argc)
            g_framesFolder = argv[++i];
        else if (scriptPath.empty())
            scriptPath = arg;
        else {
            std::cerr << "usage: tlmedia [--library PATH] [--frames FOLDER] SCRIPT\n";
            return 2;
        }
    }
    if (scriptPath.empty()) {
        std::cerr << "usage: tlmedia [--library PATH] [--frames FOLDER] SCRIPT\n";
        return 2;
    }
    // Opened before the library is loaded, so a wrong path ends the program without running any
    // library code.
    std::ifstream script(scriptPath);
    if (!script) {
        std::cerr << "tlmedia: cannot read " << scriptPath << "\n";
        return 2;
    }
    Library library;
    // RTLD_NOW resolves every function at load time, so an unresolved one is reported here and not
    // in the middle of a script. RTLD_LOCAL keeps the library's symbols out of the global scope;
    // Library::Get finds them through the handle.
    library.handle = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library.handle) {
        std::cerr << "tlmedia: " << dlerror() << "\n";
        return 2;
    }
    // Every callback is registered before the first command.
    const std::vector<Registration> registrations = Registrations(library);
    for (const Registration& entry : registrations) {
        // Tested before the call because calling an empty std::function throws. The first absent
        // setter ends the program, even if the script would never need that callback.
        if (!entry.apply) {
            std::cerr << "tlmedia: the library lacks " << entry.exportName << "\n";
            return 2;
        }
        entry.apply(true);
    }
    return Run(library, script);
}
