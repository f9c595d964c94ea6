// The repair and edit commands (fix, cut, nomsg, audiofix) on session files written by hand from
// the file layout: each result is compared byte for byte with a file written by hand as well
// (only the index record's clock reading is taken from the result), and opened by the player.
#include "sessiontool/SessionRepair.h"
#include "sessiontool/SessionTool.h"
#include "sessiontool/SessionToolThread.h"

#include "core/Clock.h"
#include "core/Exceptions.h"
#include "net/SessionReader.h"

#include "../../net/tests/SessionFileReader.h"
#include "../../net/tests/SessionFileWriter.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using sessionfile::Rec;

constexpr uint32_t kPort = 61015;
// The tag given to the external header and to the index record, neither of which belongs to a
// port.
constexpr uint32_t kNoTag = 0xFFFFFFFFu;
// As the end offset in a header this marks a recording as unfinished; a finished file has its own
// size there.
constexpr uint64_t kAllOnes = 0xFFFFFFFFFFFFFFFFull;

// What the callbacks received, as "kind text" lines; a hook sees each progress report.
std::vector<std::string> gReports;
// It is called on whichever thread runs the tool, straight from OnProgress, so a hook can move the
// clock or stop the tool between two records.
std::function<void(const std::string&)> gOnProgress;

// The callbacks are lambdas without captures, because the struct holds plain function pointers;
// that is why they report through globals. The struct is built on the first call and deliberately
// kept until the process ends, so the pointer given to a tool stays valid whatever order things
// are destroyed in.
const ZEV_SessionToolEvents& Events()
{
    static ZEV_SessionToolEvents* events = [] {
        auto* e = new ZEV_SessionToolEvents;
        e->OnStart = [](const char* source) { gReports.push_back(std::string("start ") + source); };
        e->OnEnd = [](const char*, const char* destination) {
            gReports.push_back(std::string("end ") + destination);
        };
        e->OnProgress = [](const char*, const char* text) {
            gReports.push_back(std::string("progress ") + text);
            if (gOnProgress)
                gOnProgress(text);
        };
        e->OnError = [](const char*, const char* text) { gReports.push_back(std::string("error ") + text); };
        return e;
    }();
    return *events;
}

// The header of a session file: finished with these values, or (duration 0, index 0, end all
// ones) unfinished.
Bytes Header(uint32_t duration, uint64_t indexOffset, uint64_t endOffset)
{
    // The fields add up to 32 bytes: magic, version, duration and a zero of 4 bytes each, then two
    // offsets of 8 bytes. The index offset therefore lies at byte 16, where ExpectSameFile reads
    // it, and the first record begins at byte 32.
    Bytes out = {'Z', 'E', 'V', 'S'};
    sessionfile::PutLe(out, 3, 4);
    sessionfile::PutLe(out, duration, 4);
    sessionfile::PutLe(out, 0, 4);
    sessionfile::PutLe(out, indexOffset, 8);
    sessionfile::PutLe(out, endOffset, 8);
    return out;
}

Rec Ext(const Bytes& data = {})
{
    return {2, 0, kNoTag, data};
}
// The default data has 0x76 as its second byte, which is not the 0x70 that audiofix changes, so
// default tunnel packets must come out of every command with their data untouched.
Rec Tunnel(uint32_t time, const Bytes& data = {0x80, 0x76, 0x01})
{
    return {0, time, kPort, data};
}
Rec Packet(uint32_t time, const Bytes& data, uint32_t tag = 0)
{
    return {1, time, tag, data};
}

// A recording that never closed: the records as given (the external header among them, or not)
// and then `tail`, the beginning of a record the crash cut short.
Bytes Unfinished(const std::vector<Rec>& records, const Bytes& tail = {})
{
    Bytes out = Header(0, 0, kAllOnes);
    for (const Rec& r : records)
        sessionfile::PutRecord(out, r.type, r.time, r.tag, r.data);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// A finished file as a repaired copy must be: the records as given, then the index whose entry k
// is the offset of record `indexAt[k]` (records.size() names the index record itself).
Bytes Expected(uint32_t duration, const std::vector<Rec>& records, const std::vector<size_t>& indexAt)
{
    Bytes body;
    std::vector<uint64_t> offsets;
    for (const Rec& r : records) {
        // Offsets count from the start of the file, so the 32 header bytes are added although the
        // body is built separately. With a lone empty Ext() the record is at 32 and takes 16
        // bytes, the index record is at 48, and with one entry of 8 bytes the file ends at 72.
        offsets.push_back(32 + body.size());
        sessionfile::PutRecord(body, r.type, r.time, r.tag, r.data);
    }
    const uint64_t indexOffset = 32 + body.size();
    // The index record gets an offset of its own, so an entry equal to records.size() is valid; a
    // copy without packets needs it, as its slot 0 has no other record to point at.
    offsets.push_back(indexOffset);
    Bytes index;
    // at() throws on a record number that is out of range, so a mistyped expectation fails instead
    // of writing a stray offset.
    for (const size_t at : indexAt)
        sessionfile::PutLe(index, offsets.at(at), 8);
    // The time is written as 0 here and replaced by the real clock reading in ExpectSameFile.
    sessionfile::PutRecord(body, 3, 0, kNoTag, index);
    Bytes out = Header(duration, indexOffset, 32 + body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A readable account of a session file, to compare in failure messages.
std::string Describe(const Bytes& bytes)
{
    const sessionfile::File file = sessionfile::Parse(std::string(bytes.begin(), bytes.end()));
    std::string text = file.magic + " v" + std::to_string(file.version) + " duration " +
                       std::to_string(file.duration) + " index@" + std::to_string(file.indexOffset) +
                       " end " + std::to_string(file.endOffset) + " size " + std::to_string(bytes.size()) +
                       "\n";
    for (const sessionfile::Record& r : file.records) {
        char line[96];
        // The index record's time is shown as 0, since it is a clock reading and would make two
        // otherwise equal files look different. The length is printed signed, so a damaged
        // negative length is shown as such.
        std::snprintf(line, sizeof line,
                      "@%llu type %u time %u tag %u length %d:", static_cast<unsigned long long>(r.offset),
                      r.type, r.type == 3 ? 0u : r.time, r.tag, r.length);
        text += line;
        // At most 24 data bytes are shown, so two different files can have the same description;
        // ExpectSameFile therefore compares the raw bytes too.
        for (size_t i = 0; i < r.data.size() && i < 24; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", static_cast<uint8_t>(r.data[i]));
            text += hex;
        }
        text += r.data.size() > 24 ? " ...\n" : "\n";
    }
    return text + (file.cutShort ? "cut short\n" : "");
}

// Byte for byte, except the clock reading the index record carries in its time field.
void ExpectSameFile(const Bytes& actual, Bytes expected)
{
    // The index position is taken from the expected header, not from the result, so a wrong offset
    // in the result cannot steer the comparison. `expected` is passed by value because the clock
    // reading is patched into it.
    const uint64_t indexAt = sessionfile::Le(std::string(expected.begin(), expected.end()), 16, 8);
    // The time field is bytes 4 to 7 of a record. The size check keeps the copy inside both
    // buffers; when the sizes differ nothing is patched and the comparisons below fail anyway.
    if (actual.size() == expected.size() && indexAt + 8 <= expected.size())
        std::copy(actual.begin() + static_cast<std::ptrdiff_t>(indexAt + 4),
                  actual.begin() + static_cast<std::ptrdiff_t>(indexAt + 8),
                  expected.begin() + static_cast<std::ptrdiff_t>(indexAt + 4));
    EXPECT_EQ(Describe(actual), Describe(expected));
    EXPECT_TRUE(actual == expected) << "the bytes differ";
}

class SessionRepair : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal. Each test gets a folder of its own, which lets tests
        // reuse names such as a.ivc.
        char name[] = "/tmp/sessionrepair-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        gReports.clear();
        gOnProgress = nullptr;
    }
    void TearDown() override
    {
        // A hook may hold a reference to a tool local to the test body, which is gone by now, so
        // it must not survive into the next test.
        gOnProgress = nullptr;
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string Source(const std::string& name, const Bytes& bytes)
    {
        return sessionfile::WriteFile(folder + "/" + name, bytes);
    }
    // Runs `word` as the session-tool thread would, on a tool of its own; the error text, if any.
    std::string Run(CZEV_SessionTool& tool, const std::string& word, const std::string& source,
                    const std::string& destination, int64_t start = 0,
                    int64_t end = CZEV_SessionTool::kCutToTheEnd)
    {
        // An empty result means success. Only the tool's own exception becomes text; any other
        // exception escapes and fails the test, and an unknown word returns a text so that a
        // typing error cannot pass for a success.
        try {
            if (word == "fix")
                tool.Fix(source, destination);
            else if (word == "cut")
                tool.Cut(source, start, end, destination);
            else if (word == "nomsg")
                tool.NoMsg(source, destination, "6");
            else if (word == "audiofix")
                tool.AudioFix(source, destination);
            else
                return "no such word";
        } catch (const exc_SessionTool& e) {
            return e.GetMessageText();
        }
        return "";
    }
    std::string Run(const std::string& word, const std::string& source, const std::string& destination,
                    int64_t start = 0, int64_t end = CZEV_SessionTool::kCutToTheEnd)
    {
        // A fresh tool per call, so no progress clock or stop request carries over from an earlier
        // run. Tests that need to prepare the tool use the other overload.
        CZEV_SessionTool tool(&Events());
        return Run(tool, word, source, destination, start, end);
    }
    static bool PlayerOpens(const std::string& path)
    {
        CZEV_SessionReader player;
        const bool opened = player.Open(path);
        // The failure is recorded here together with the player's reason, so callers can ignore
        // the returned value.
        EXPECT_TRUE(opened) << player.lastError;
        return opened;
    }
    // Reports of the progress callback only.
    static std::vector<std::string> Progress()
    {
        std::vector<std::string> out;
        for (const std::string& line : gReports)
            if (line.rfind("progress ", 0) == 0)
                out.push_back(line.substr(9));
        return out;
    }
    // Every report comes at once from now on: the tool's progress clock is started and moved a
    // second and more past it, and so is it after each report.
    static void ReportEveryRecord(CZEV_SessionTool& tool)
    {
        // This has to come before the clock is advanced: the later time is measured from the start
        // it sets, which makes the first record of the run due for a report.
        tool.ReportProgress("", 1, 0, 0); // out of its span: only starts the clock
        zev::AdvanceClockForTest(1001);
        // Moving the clock inside the callback makes the next record due as well. Without it a run
        // that takes a few real milliseconds would report next to nothing, and the tests could not
        // predict what.
        gOnProgress = [](const std::string&) { zev::AdvanceClockForTest(1001); };
    }

    std::string folder;
};

// Tunnel data whose second byte (the RTP payload type and marker) is `second`.
Bytes Rtp(uint8_t second, uint8_t tail = 0x11)
{
    return {0x80, second, tail, 0x22};
}

TEST_F(SessionRepair, EachCommandWritesItsCopyByteForByte)
{
    // Three different configuration packets, so that a lost, repeated or reordered one shows in
    // the comparison.
    const Bytes cfg0 = {'Z', 'C', 'F', 'G', 0};
    const Bytes cfg1 = {'Z', 'C', 'F', 'G', 1};
    const Bytes cfg2 = {'Z', 'C', 'F', 'G', 2};
    // A crash left a record header and half its data at the end.
    Bytes cutShort;
    sessionfile::PutRecord(cutShort, 0, 12500, kPort, Bytes(40, 0x55));
    // Keeps the 16 header bytes and 20 of the 40 data bytes. The record has time 12500, so if fix
    // took it for a whole one the duration would come out as 12501 and not the expected 12101.
    cutShort.resize(16 + 20);
    // Fix counts times from the first record after the external header and adds 1: here that
    // record is at 0, so 5200 becomes 5201. The duration is the last tunnel packet's new time,
    // 12101, although a host packet follows at 12201.
    const Bytes crash = Unfinished({Ext(), Packet(0, cfg0), Tunnel(0), Tunnel(40), Tunnel(5200),
                                    Tunnel(12100), Packet(12200, {0, 6, 'm'})},
                                   cutShort);
    // There is no external header here, yet the copy must begin with an empty one. The first
    // record is at 100, so the times 100, 300 and 350 become 1, 201 and 251.
    const Bytes tunnelFirst = Unfinished({Tunnel(100), Tunnel(300), Packet(350, {1, 2})});
    // Two external headers: only the first counts, in every command.
    const std::vector<Rec> twoHeaders = {Tunnel(10), {2, 20, kNoTag, {'H', '2'}}, Tunnel(30)};
    // Build puts H1 in front and H2 stands between the tunnel packets, so a command that copied
    // headers wherever it met them would write H2 too. The same file also shows how the commands
    // differ in time: 10 and 30 become 1 and 21 with fix, 0 and 20 with cut, 11 and 31 with
    // audiofix, and stay as they are with nomsg.
    const Bytes twoHeadersFile = sessionfile::Build(30, twoHeaders, {'H', '1'}).bytes;
    const Rec h1 = {2, 0, kNoTag, {'H', '1'}};
    // A meeting: the configuration, host packets between the tunnel packets.
    const std::vector<Rec> meeting = {Packet(0, cfg0),
                                      Packet(0, cfg1),
                                      Packet(0, cfg2),
                                      Tunnel(1000),
                                      Packet(1500, {0, 6, 'a'}),
                                      Packet(1800, {0, 1, 'x'}),
                                      Tunnel(3000),
                                      Packet(3500, {0, 1, 'b'}),
                                      Packet(4000, {0, 6, 'c'}),
                                      Tunnel(6000),
                                      Tunnel(12000),
                                      Packet(12500, {0, 6, 'd'}),
                                      Tunnel(20000)};
    // Cut counts times from the first tunnel packet in its range. For 2000 to 12000 that is the
    // one at 3000, so 6000 becomes 3000 and 12000 becomes 9000. The first four host packets keep
    // their times; the fifth, at 1800, lies before the base and gets 0 instead of wrapping below
    // zero. The host packet at 12500 is copied although it is past the end, because it is the
    // tunnel packet at 20000 that ends the walk.
    const Bytes meetingFile = sessionfile::Build(20000, meeting).bytes;
    // Host packets of kind 6 and others, a one-byte packet after a dropped one, a tunnel packet
    // whose second byte is 6.
    const std::vector<Rec> messages = {
        Packet(0, cfg0),     Tunnel(500, Rtp(0x06)), Packet(600, {0, 6, 'z', 'z'}),
        Packet(700, {0x41}), Packet(800, {9, 5}),    Packet(900, {}),
        Tunnel(7000),        Packet(7100, {0, 6})};
    // Nomsg is given kind 6 and must drop just the host packets at 600 and 7100, whose second byte
    // is 6. The one-byte and the empty packet have no second byte and stay; the one-byte packet
    // directly after the dropped one would be lost if the kind were read from data left over from
    // it.
    const Bytes messagesFile = sessionfile::Build(7000, messages).bytes;
    // Audio without its marker, with it, another payload type, a one-byte record.
    const std::vector<Rec> audio = {
        Packet(0, cfg0),    Tunnel(0, Rtp(0x70)),          Tunnel(20, Rtp(0xF0)),  Tunnel(40, Rtp(0x71)),
        Tunnel(60, {0x80}), Tunnel(5000, Rtp(0x70, 0x33)), Packet(5010, {0, 0x70})};
    // Audiofix sets the top bit of the second byte where it is 0x70, giving 0xF0, and adds 1 to
    // each time. A byte already 0xF0 and the 0x71 stay, a one-byte tunnel packet has nothing to
    // change, and a host packet with 0x70 in that place is not audio and is left alone.
    const Bytes audioFile = sessionfile::Build(5000, audio).bytes;
    // Longer than 24 hours: the index stops at 17280 slots, the later records are still written.
    const uint32_t day = 86400000;
    const std::vector<Rec> long24 = {Packet(0, cfg0),
                                     Tunnel(1000),
                                     Tunnel(day - 1000),
                                     Tunnel(day + 5000),
                                     Packet(day + 6000, {0, 1}),
                                     Tunnel(day + 3600000)};
    const Bytes longFile = sessionfile::Build(day + 3600000, long24).bytes;
    // One slot covers 5000 ms, so 24 hours make 86400000 / 5000 = 17280 slots; uncapped, the
    // duration of 90000000 would need 18001. Record 3, at 86399000, is the first one after the
    // long gap and lies in the last slot, so it fills slots 1 to 17279.
    std::vector<size_t> longIndex(17280, 3);
    // Slot 0 points at the first record after the external header, here the configuration packet.
    longIndex[0] = 1;

    struct Case
    {
        const char* name;
        const char* word;
        const Bytes* source;
        int64_t start;
        int64_t end;
        // The index lists inside these follow the 5000 ms slots: a duration d needs d / 5000 + 1
        // entries. For the crash, 12101 gives three: slot 0 names record 1, slot 1 the tunnel
        // packet at 5201 and slot 2 the one at 12101.
        Bytes expected;
    };
    constexpr int64_t all = CZEV_SessionTool::kCutToTheEnd;
    const Case cases[] = {
        {"fix of a crash", "fix", &crash, 0, all,
         Expected(12101,
                  {Ext(), Packet(1, cfg0), Tunnel(1), Tunnel(41), Tunnel(5201), Tunnel(12101),
                   Packet(12201, {0, 6, 'm'})},
                  {1, 4, 5})},
        {"fix of a file beginning with a tunnel packet", "fix", &tunnelFirst, 0, all,
         Expected(201, {Ext(), Tunnel(1), Tunnel(201), Packet(251, {1, 2})}, {1})},
        {"fix, two external headers", "fix", &twoHeadersFile, 0, all,
         Expected(21, {h1, Tunnel(1), Tunnel(21)}, {1})},
        {"cut, two external headers", "cut", &twoHeadersFile, 0, all,
         Expected(20, {h1, Tunnel(0), Tunnel(20)}, {1})},
        {"nomsg, two external headers", "nomsg", &twoHeadersFile, 0, all,
         Expected(30, {h1, Tunnel(10), Tunnel(30)}, {1})},
        {"audiofix, two external headers", "audiofix", &twoHeadersFile, 0, all,
         Expected(31, {h1, Tunnel(11), Tunnel(31)}, {1})},
        {"cut starting after every tunnel packet", "cut", &meetingFile, 30000, all,
         Expected(0, {Ext(), Packet(0, cfg0), Packet(0, cfg1), Packet(0, cfg2), Packet(1500, {0, 6, 'a'})},
                  {1})},
        {"cut ending before the first tunnel packet", "cut", &meetingFile, 0, 0,
         Expected(0, {Ext(), Packet(0, cfg0), Packet(0, cfg1), Packet(0, cfg2)}, {1})},
        {"cut of a range in the middle", "cut", &meetingFile, 2000, 12000,
         Expected(9000,
                  {Ext(), Packet(0, cfg0), Packet(0, cfg1), Packet(0, cfg2), Packet(1500, {0, 6, 'a'}),
                   Packet(0, {0, 1, 'x'}), Tunnel(0), Packet(500, {0, 1, 'b'}), Packet(1000, {0, 6, 'c'}),
                   Tunnel(3000), Tunnel(9000), Packet(9500, {0, 6, 'd'})},
                  {1, 10})},
        // The fourth external packet comes after the range began, and is still copied as read.
        {"cut of the whole meeting", "cut", &meetingFile, 0, all,
         Expected(19000,
                  {Ext(), Packet(0, cfg0), Packet(0, cfg1), Packet(0, cfg2), Tunnel(0),
                   Packet(1500, {0, 6, 'a'}), Packet(800, {0, 1, 'x'}), Tunnel(2000),
                   Packet(2500, {0, 1, 'b'}), Packet(3000, {0, 6, 'c'}), Tunnel(5000), Tunnel(11000),
                   Packet(11500, {0, 6, 'd'}), Tunnel(19000)},
                  {1, 10, 11, 13})},
        {"nomsg", "nomsg", &messagesFile, 0, all,
         Expected(7000,
                  {Ext(), Packet(0, cfg0), Tunnel(500, Rtp(0x06)), Packet(700, {0x41}), Packet(800, {9, 5}),
                   Packet(900, {}), Tunnel(7000)},
                  {1, 6})},
        {"audiofix", "audiofix", &audioFile, 0, all,
         Expected(5001,
                  {Ext(), Packet(1, cfg0), Tunnel(1, Rtp(0xF0)), Tunnel(21, Rtp(0xF0)), Tunnel(41, Rtp(0x71)),
                   Tunnel(61, {0x80}), Tunnel(5001, Rtp(0xF0, 0x33)), Packet(5011, {0, 0x70})},
                  {1, 6})},
        {"nomsg past 24 hours", "nomsg", &longFile, 0, all,
         Expected(day + 3600000,
                  {Ext(), Packet(0, cfg0), Tunnel(1000), Tunnel(day - 1000), Tunnel(day + 5000),
                   Packet(day + 6000, {0, 1}), Tunnel(day + 3600000)},
                  longIndex)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gReports.clear();
        // Numbered names give each case a new source and destination, so no case can pass on a
        // file left by the one before.
        const std::string source = Source("s" + std::to_string(n) + ".ivc", *c.source);
        const std::string destination = folder + "/d" + std::to_string(n++) + ".ivc";
        ASSERT_EQ(Run(c.word, source, destination, c.start, c.end), "");
        ExpectSameFile(ReadBytes(destination), c.expected);
        PlayerOpens(destination);
        EXPECT_EQ(ReadBytes(source), *c.source) << "the source is left as it was";
        ASSERT_FALSE(gReports.empty());
        EXPECT_EQ(gReports.front(), "start " + source);
        EXPECT_EQ(gReports.back(), "end " + destination);
    }
}

// The command words on the session-tool thread, each writing its default destination.
TEST_F(SessionRepair, TheFourWordsRunTheirCommandsOnTheirThread)
{
    // One host packet of kind 6 and three tunnel packets are enough to tell the words apart: fix
    // and audiofix keep all four and add 1 to the duration, nomsg loses the host packet, and cut
    // from 2 seconds loses the tunnel packet at 1000 and ends at 6000 - 3000 = 3000.
    const std::vector<Rec> meeting = {Packet(0, {0, 6, 1}), Tunnel(1000), Tunnel(3000), Tunnel(6000)};
    struct Case
    {
        const char* word;
        const char* start;
        uint32_t duration; // of the copy
        size_t packets;    // of types 0 and 1 in the copy
    };
    const Case cases[] = {
        {"fix", "", 6001, 4},
        {"cut", "00:00:02", 3000, 3},
        {"nomsg", "", 6000, 3},
        {"audiofix", "", 6001, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        gReports.clear();
        const std::string source =
            Source(std::string(c.word) + ".ivc", sessionfile::Build(6000, meeting).bytes);
        // No destination is set on the thread object, so the copy must appear under the name it
        // derives itself, for example fix.ivc_fix.
        const std::string destination = source + "_" + c.word;
        {
            // The inner block destroys the thread object before the results are read. gReports has
            // no lock, so the test clears it before Start and leaves it alone until the run has
            // finished.
            CSessionToolThread run(c.word, &Events());
            run.SetSource(source);
            run.startTime = c.start;
            ASSERT_TRUE(run.Start());
            // The limit turns a run that hangs into a failed assertion instead of a test that does
            // not return.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!run.Finished() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_TRUE(run.Finished());
        }
        ASSERT_FALSE(gReports.empty());
        EXPECT_EQ(gReports.back(), "end " + destination);
        const sessionfile::File file = sessionfile::Read(destination);
        EXPECT_EQ(file.duration, c.duration);
        EXPECT_EQ(file.Packets().size(), c.packets);
        EXPECT_EQ(file.endOffset, file.bytes.size());
        PlayerOpens(destination);
    }
}

TEST_F(SessionRepair, FixOfACrashReportsOnlyOneHundred)
{
    // The packets reach 9000 ms, but an unfinished header holds duration 0, so there is no total
    // to take a percentage of and the reported value must stay at 100.
    const Bytes crash =
        Unfinished({Ext(), Packet(0, {1, 2}), Tunnel(0), Tunnel(2000), Tunnel(4000), Tunnel(9000)});
    const std::string source = Source("crash.ivc", crash);
    CZEV_SessionTool tool(&Events());
    ReportEveryRecord(tool);
    ASSERT_EQ(Run(tool, "fix", source, folder + "/fixed.ivc"), "");
    // The span is empty (the duration is 0): the two records at time 0 and the end report.
    EXPECT_EQ(Progress(), std::vector<std::string>(6, "100"));
}

TEST_F(SessionRepair, CutReportsOverItsRange)
{
    const std::vector<Rec> meeting = {Packet(0, {1}), Tunnel(1000),  Tunnel(3000),
                                      Tunnel(6000),   Tunnel(12000), Tunnel(20000)};
    const std::string source = Source("meeting.ivc", sessionfile::Build(20000, meeting).bytes);
    CZEV_SessionTool tool(&Events());
    ReportEveryRecord(tool);
    // The percentages are relative to the 10000 ms between 2000 and 12000: the packet at 3000
    // gives 1000 / 10000 = 10, the one at 6000 gives 40 and the one at 12000 gives 100.
    ASSERT_EQ(Run(tool, "cut", source, folder + "/cut.ivc", 2000, 12000), "");
    // 1000 is before the range; 20000 after it ends the walk unreported; then the end.
    EXPECT_EQ(Progress(), (std::vector<std::string>{"10", "40", "100", "100", "100", "100"}));
}

TEST_F(SessionRepair, ADestinationThatCannotBeCreatedFails)
{
    const std::string source = Source("a.ivc", sessionfile::Build(100, {Tunnel(100)}).bytes);
    const Bytes before = ReadBytes(source);
    // Three ways to fail: a parent folder that does not exist, a path that is itself a folder, and
    // the source. The last must be noticed before the file is truncated, or the recording would be
    // lost.
    for (const std::string& destination : {folder + "/no/such/folder/a.ivc", folder, source}) {
        SCOPED_TRACE(destination);
        gReports.clear();
        EXPECT_EQ(Run("nomsg", source, destination), "Destination file open error.");
        // The failure travels as an exception, so the start report stands alone and no error
        // report is expected from the tool itself.
        EXPECT_EQ(gReports, std::vector<std::string>{"start " + source}) << "no end after a failure";
    }
    EXPECT_EQ(ReadBytes(source), before) << "naming the source as destination leaves it whole";
}

TEST_F(SessionRepair, DestinationsArePrivateWhateverTheUmask)
{
    const std::string source = Source("a.ivc", sessionfile::Build(100, {Tunnel(100)}).bytes);
    const std::string made = folder + "/made.ivc";
    const std::string existing = folder + "/existing.ivc";
    // Large and filled with 7, so that both leftover bytes and a missing truncation would show in
    // the size.
    sessionfile::WriteFile(existing, Bytes(100000, 7));
    // The mode passed to open counts only when a file is created. An existing file readable by all
    // therefore checks that the tool also tightens the mode of a file it overwrites.
    ASSERT_EQ(::chmod(existing.c_str(), 0666), 0);
    // With no umask the modes on disk are those the tool asked for; the usual umask could hide a
    // mode that is too wide.
    const mode_t previous = ::umask(0);
    const std::string madeError = Run("fix", source, made);
    const std::string existingError = Run("audiofix", source, existing);
    ::umask(previous);
    // The results are checked only after the umask is restored, because a failing ASSERT returns
    // at once and would leave the whole test process with umask 0.
    ASSERT_EQ(madeError, "");
    ASSERT_EQ(existingError, "");
    for (const std::string& path : {made, existing}) {
        struct stat status
        {
        };
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u) << path;
    }
    // The copy is 91 bytes: 32 of header, 16 for the empty external header, 19 for the tunnel
    // packet and 24 for the index record with one entry.
    EXPECT_LT(ReadBytes(existing).size(), 200u) << "an existing destination is truncated";
}

// A meeting of `count` tunnel packets 50 ms apart behind its configuration.
std::vector<Rec> LongMeeting(uint32_t count, size_t size)
{
    std::vector<Rec> records = {Packet(0, {'c', 0}), Packet(0, {'c', 1}), Packet(0, {'c', 2})};
    for (uint32_t i = 1; i <= count; ++i)
        records.push_back(Tunnel(50 * i, Bytes(size, static_cast<uint8_t>(i))));
    return records;
}

TEST_F(SessionRepair, AWriteFailureLeavesTheCopyUnfinished)
{
    // The records take more than 2000 * 516 = 1032000 bytes, about ten times the limit below, so
    // the failure comes in the middle of the copying.
    const Bytes meeting = sessionfile::Build(50 * 2000, LongMeeting(2000, 500)).bytes;
    const std::string source = Source("meeting.ivc", meeting);
    const std::string destination = folder + "/copy.ivc";
    constexpr rlim_t kLimit = 100000;
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // The size limit and the ignored signal apply to a whole process, so the run happens in a
    // child and the parent can go on writing files normally.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The file size limit makes a write fail with EFBIG instead of killing the process.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{kLimit, kLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Nomsg keeps times as they are, and none of these host packets has 6 as its second byte,
        // so the copy must be an exact beginning of the source, which the parent checks below.
        const std::string error = Run("nomsg", source, destination);
        const bool ended = !gReports.empty() && gReports.back().rfind("end ", 0) == 0;
        const std::string message = error + (ended ? "|ended" : "|not ended");
        // The child hands its result over through the pipe, since its gReports is a separate copy.
        // It then leaves with _exit, so that it neither goes on with the remaining tests nor runs
        // the teardown that would delete the folder under the parent.
        const ssize_t written = ::write(pipeEnds[1], message.data(), message.size());
        ::_exit(written == static_cast<ssize_t>(message.size()) ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    std::string message;
    char chunk[256];
    // Reading ends when no write end is open any more, which is why the parent closes its own
    // first. Waiting for the child comes after the reading, so a child blocked on a full pipe
    // could not hang both.
    for (ssize_t got; (got = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
        message.append(chunk, static_cast<size_t>(got));
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(message, "Write packet error.|not ended");

    // The copy holds what was written before the limit, under the unfinished header.
    const Bytes copy = ReadBytes(destination);
    EXPECT_LE(copy.size(), kLimit);
    EXPECT_GT(copy.size(), 32u);
    // An ASSERT, because the iterators below would run past the end of a shorter copy.
    ASSERT_GE(copy.size(), 32u);
    // The final duration and offsets are not in the header after a failure, so whatever opens the
    // copy can tell that it is incomplete.
    EXPECT_EQ(Bytes(copy.begin(), copy.begin() + 32), Header(0, 0, kAllOnes));
    EXPECT_TRUE(std::equal(copy.begin() + 32, copy.end(), meeting.begin() + 32))
        << "the records are the source's";
    CZEV_SessionReader player;
    EXPECT_FALSE(player.Open(destination)) << "readers refuse it";
    gReports.clear();
    EXPECT_EQ(Run("nomsg", destination, folder + "/other.ivc"),
              "Index error. Use Fix command to correct session file and retry.");
    // Until it is fixed.
    const std::string fixed = folder + "/fixed.ivc";
    // Fix works from the records and not from the header or index, so it can finish a copy that
    // the other command has just refused.
    ASSERT_EQ(Run("fix", destination, fixed), "");
    PlayerOpens(fixed);
}

TEST_F(SessionRepair, AStoppedCopyIsFinishedAndEnds)
{
    const std::vector<Rec> records = LongMeeting(4000, 200);
    const std::string source = Source("long.ivc", sessionfile::Build(50 * 4000, records).bytes);
    const std::string destination = folder + "/fixed.ivc";
    CZEV_SessionTool tool(&Events());
    // This must come before the hook below is set, as it installs a hook of its own. The new one
    // has to advance the clock too, or "50" might not be reported at all.
    ReportEveryRecord(tool);
    // Stopped from beside the run, as tl_st_stop does, at half its source.
    gOnProgress = [&tool](const std::string& text) {
        zev::AdvanceClockForTest(1001);
        if (text == "50")
            tool.Stop();
    };
    ASSERT_EQ(Run(tool, "fix", source, destination), "");
    ASSERT_EQ(gReports.back(), "end " + destination);
    const std::vector<std::string> progress = Progress();
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(progress.end() - 3, progress.end()),
              (std::vector<std::string>{"50", "100", "100"}));

    // Packets up to the one at half the duration (time 100000, the 2000th), each time grown by 1,
    // under a header and an index of what the copy holds.
    const sessionfile::File file = sessionfile::Read(destination);
    // One external header, three configuration packets, the tunnel packets up to 100000 / 50 =
    // 2000, and the index record. The packet whose report led to the stop is still in the copy.
    ASSERT_EQ(file.records.size(), 1u + 3u + 2000u + 1u);
    EXPECT_EQ(file.duration, 100001u);
    EXPECT_EQ(file.endOffset, file.bytes.size());
    EXPECT_EQ(file.indexOffset, file.records.back().offset);
    // The index is sized by the shortened duration: 100001 / 5000 + 1 = 21 entries, not the 41 of
    // the whole source.
    EXPECT_EQ(file.index.size(), 100001u / 5000 + 1);
    EXPECT_FALSE(file.cutShort);
    // The external header is record 0 of the copy but not in `records`, hence the shift by one;
    // the index record at the end is left out.
    for (size_t i = 1; i < file.records.size() - 1; ++i)
        EXPECT_EQ(file.records[i].data, std::string(records[i - 1].data.begin(), records[i - 1].data.end()));
    PlayerOpens(destination);
}

TEST_F(SessionRepair, DamagedSourcesGiveTheirWholeRecordsOrAReadingError)
{
    const std::vector<Rec> records = {Packet(0, {1}), Tunnel(100), Tunnel(200)};
    struct Case
    {
        const char* name;
        Bytes bytes;
        const char* word;
        const char* error; // empty: a repaired copy of the two tunnel packets
    };
    // Puts one bad record behind the good ones, where the index began. Its length field, at byte
    // 12 of the record, is overwritten afterwards, so it can disagree with the single data byte
    // that is really there. The header is not adjusted for the inserted bytes.
    auto damaged = [&](uint32_t type, int32_t length) {
        sessionfile::Built built = sessionfile::Build(200, records);
        Bytes record;
        sessionfile::PutRecord(record, type, 300, kPort, {9});
        sessionfile::SetLe(record, 12, static_cast<uint32_t>(length), 4);
        built.bytes.insert(built.bytes.begin() + static_cast<std::ptrdiff_t>(built.indexAt), record.begin(),
                           record.end());
        return built.bytes;
    };
    Bytes headerOnly = Header(0, 0, kAllOnes);
    Bytes inHeader = Unfinished({Ext(), Packet(0, {1}), Tunnel(100), Tunnel(200)});
    // Six of the 16 bytes of a record header: a whole type field and half of the time.
    inHeader.insert(inHeader.end(), {0, 0, 0, 0, 1, 0});
    const Case cases[] = {
        {"type 7", damaged(7, 1), "nomsg", "Packet read not valid"},
        {"type 4", damaged(4, 1), "cut", "Packet FILE not yet implemented."},
        {"negative length", damaged(0, -3), "audiofix", "Packet read not valid"},
        {"cut in a record header", inHeader, "fix", ""},
        {"a record longer than the file", damaged(0, 1000), "nomsg", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = Source("d" + std::to_string(n) + ".ivc", c.bytes);
        const std::string destination = folder + "/out" + std::to_string(n++) + ".ivc";
        EXPECT_EQ(Run(c.word, source, destination), c.error);
        const sessionfile::File file = sessionfile::Read(destination);
        size_t tunnels = 0;
        for (const sessionfile::Record& r : file.records)
            tunnels += r.type == 0;
        // Both good tunnel packets come before the damage, so they must be in the copy even when
        // the command ends with an error.
        EXPECT_EQ(tunnels, 2u);
        // A record that runs past the end of the file counts as the end of the recording and the
        // copy is finished, while an invalid type or a negative length is an error and leaves the
        // copy unfinished.
        if (*c.error) {
            EXPECT_FALSE(file.Finished()) << "a failed copy is marked unfinished";
        } else {
            EXPECT_TRUE(file.Finished());
            EXPECT_EQ(file.endOffset, file.bytes.size());
            PlayerOpens(destination);
        }
    }
    // A session file of nothing but a header gives an empty session.
    const std::string source = Source("empty.ivc", headerOnly);
    ASSERT_EQ(Run("fix", source, folder + "/empty-fixed.ivc"), "");
    // With no packets the duration is 0, but the index still has its one slot, which points at the
    // index record itself because the external header is the only other record.
    ExpectSameFile(ReadBytes(folder + "/empty-fixed.ivc"), Expected(0, {Ext()}, {1}));
    PlayerOpens(folder + "/empty-fixed.ivc");
}

} // namespace
