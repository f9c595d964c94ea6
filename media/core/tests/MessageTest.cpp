/*
 * Tests the path of log and error texts from CZEV_Message through CZEV_MessageThread to the host's
 * callbacks, and the exception reports that are posted as errors. The queue keeps two separate
 * bounded lists and one event that signals waiting texts. The queue tests run on a single thread;
 * the thread tests start a real consumer and poll what the callbacks recorded. Callbacks and the
 * quit flag are shared atomics, so a test can change them while the consumer runs.
 */
#include "core/Message.h"
#include "core/tests/TestWaits.h"
#include "core/Exceptions.h"
#include "core/MessageThread.h"
#include "core/Results.h"

#include <gtest/gtest.h>

#include <deque>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ZevMessageQueue, LogLevelFilters)
{
    // Level 0 shuts out logging altogether, including PostLogString, which takes no level of its
    // own. A rejected text must not set the event either, or a consumer would wake for nothing.
    CZEV_Message queue(0);
    queue.PostLog("level one", 1);
    queue.PostLogString("any string");
    std::string text;
    EXPECT_FALSE(queue.GetLog(text));
    EXPECT_FALSE(queue.Event().IsSet());

    queue.SetLogLevel(2);
    // A text is queued when its level is not above the queue's: 3 is dropped at level 2, while 2
    // passes. The empty string and the null pointer add nothing, so two texts come out.
    queue.PostLog("level three", 3);
    queue.PostLog("level two", 2);
    queue.PostLogString("a string");
    queue.PostLogString("");
    queue.PostLog(nullptr, 0);
    ASSERT_TRUE(queue.GetLog(text));
    EXPECT_EQ(text, "level two");
    ASSERT_TRUE(queue.GetLog(text));
    EXPECT_EQ(text, "a string");
    EXPECT_FALSE(queue.GetLog(text));
}

TEST(ZevMessageQueue, ErrorsCarryThePrefixAndStopAt51)
{
    CZEV_Message queue;
    // Of 52 errors the first 51 are kept. The list refuses the newest text and keeps the oldest,
    // so reading starts at e1 and e52 is the one missing.
    for (int i = 1; i <= 52; ++i)
        queue.PostError(("e" + std::to_string(i)).c_str());
    // The log list is independent of a full error list.
    queue.PostLog("still room", 1);
    std::string text;
    for (int i = 1; i <= 51; ++i) {
        ASSERT_TRUE(queue.GetError(text));
        EXPECT_EQ(text, "ERROR : e" + std::to_string(i));
    }
    EXPECT_FALSE(queue.GetError(text));
    ASSERT_TRUE(queue.GetLog(text));
    EXPECT_EQ(text, "still room");
}

TEST(ZevMessageQueue, LogListStopsAt51)
{
    CZEV_Message queue;
    for (int i = 0; i < 60; ++i)
        queue.PostLog("x", 1);
    int taken = 0;
    std::string text;
    // GetLog returns false on an empty list, which ends the loop. Of the 60 texts 51 were kept,
    // the same limit as for errors.
    while (queue.GetLog(text))
        ++taken;
    EXPECT_EQ(taken, 51);
}

TEST(ZevMessageQueue, NullOrEmptyErrorQueuesNothingAndSetsNoEvent)
{
    CZEV_Message queue;
    queue.PostError(nullptr);
    queue.PostErrorString("");
    EXPECT_FALSE(queue.Event().IsSet());
    std::string text;
    EXPECT_FALSE(queue.GetError(text));
}

TEST(ZevMessageQueue, EventIsResetOnlyWhenBothListsAreEmpty)
{
    CZEV_Message queue;
    queue.PostLog("log", 1);
    queue.PostError("error");
    EXPECT_TRUE(queue.Event().IsSet());
    std::string text;
    ASSERT_TRUE(queue.GetLog(text));
    // This failed take finds its own list empty but must leave the event set, or a consumer
    // waiting on it would miss the error.
    EXPECT_FALSE(queue.GetLog(text)); // an error is still queued
    EXPECT_TRUE(queue.Event().IsSet());
    ASSERT_TRUE(queue.GetError(text));
    // Now both lists are empty, and after this failed take the event has to be clear.
    EXPECT_FALSE(queue.GetError(text));
    EXPECT_FALSE(queue.Event().IsSet());
}

// Taking a whole list keeps its order and the event's meaning: set exactly while a text waits,
// also when texts come between the takes.
TEST(ZevMessageQueue, WholeListsAreTakenInOrderAndTheEventFollows)
{
    CZEV_Message queue;
    for (const char* text : {"l1", "l2"})
        queue.PostLog(text, 1);
    queue.PostError("e1");
    EXPECT_EQ(queue.QueuedLogs(), 2u);
    EXPECT_EQ(queue.QueuedErrors(), 1u);
    std::deque<std::string> logs;
    std::deque<std::string> errors;
    queue.TakeLogs(logs);
    EXPECT_EQ(logs, (std::deque<std::string>{"l1", "l2"}));
    EXPECT_EQ(queue.QueuedLogs(), 0u);
    EXPECT_TRUE(queue.Event().IsSet()) << "an error still waits";
    // Unlike the test above, no failed take is needed here: the event is clear as soon as the last
    // list has been taken whole.
    queue.TakeErrors(errors);
    EXPECT_EQ(errors, (std::deque<std::string>{"ERROR : e1"}));
    EXPECT_FALSE(queue.Event().IsSet());
    queue.PostLog("l3", 1);
    EXPECT_TRUE(queue.Event().IsSet());
    // A text is waiting, so this call must leave the event alone.
    queue.ResetWhenEmpty();
    EXPECT_TRUE(queue.Event().IsSet()) << "not empty";
    // The deque still holds l1 and l2 from the first take, so the check looks at the last element.
    queue.TakeLogs(logs);
    EXPECT_EQ(logs.back(), "l3");
    EXPECT_FALSE(queue.Event().IsSet());
}

TEST(ZevMessageQueue, ReportErrorWritesTheSignedCode)
{
    CZEV_Message queue;
    // The code is printed as a signed 32-bit number: 0x80070057 becomes -2147024809. The call with
    // a null queue must be harmless and must not reach the other queue.
    ZEV_ReportError(&queue, "TL_P_START_RECEIVER", ZEV_E_INVALIDARG);
    ZEV_ReportError(nullptr, "nobody", 1);
    std::string text;
    ASSERT_TRUE(queue.GetError(text));
    EXPECT_EQ(text, "ERROR : -2147024809 : TL_P_START_RECEIVER");
}

// What the host's callbacks received, in order.
struct Received
{
    // Callbacks run on the message thread while the test polls, so access goes through this lock.
    std::mutex lock;
    std::vector<std::string> events;
    void Add(std::string event)
    {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(std::move(event));
    }
    size_t Size()
    {
        std::lock_guard<std::mutex> guard(lock);
        return events.size();
    }
    // Returns a copy made under the lock, so a comparison cannot race with a callback that is
    // still adding.
    std::vector<std::string> Copy()
    {
        std::lock_guard<std::mutex> guard(lock);
        return events;
    }
};
// The callbacks are plain function pointers without a context argument, so they find the current
// test's record through this global.
Received* g_received = nullptr;

void OnLog(const char* text, int32_t level)
{
    g_received->Add("log " + std::to_string(level) + " " + text);
}
void OnError(const char* text)
{
    g_received->Add(std::string("error ") + text);
}

using mediatest::Eventually;

class ZevMessageThread : public ::testing::Test
{
protected:
    void SetUp() override { g_received = &received; }
    // Locals of the test body are destroyed before TearDown runs, so a thread object held there is
    // gone before the pointer is cleared.
    void TearDown() override { g_received = nullptr; }

    // Builds the thread without starting it, so a test can fill the queue first. The sinks hold
    // the addresses of the fixture's atomics, which is why a later change to log or quit reaches a
    // running thread.
    std::unique_ptr<CZEV_MessageThread> Make()
    {
        return std::make_unique<CZEV_MessageThread>(owner, queue.get(),
                                                    ZEV_MessageSinks{&log, &error, &quit});
    }

    Received received;
    std::shared_ptr<CZEV_Message> queue = std::make_shared<CZEV_Message>();
    // Initialised from queue, so it must stay declared after it: members are initialised in
    // declaration order.
    std::shared_ptr<void> owner = queue;
    std::atomic<ZEV_OnLogFunc> log{&OnLog};
    std::atomic<ZEV_OnErrorFunc> error{&OnError};
    std::atomic<bool> quit{false};
};

TEST_F(ZevMessageThread, ListsInterleaveOneToOneInPostingOrder)
{
    // All four texts are queued before Start, which makes the order predictable: one log, one
    // error, then the remaining logs. Posting to a running thread could deliver l2 before e1.
    queue->PostLog("l1", 1);
    queue->PostLog("l2", 2);
    queue->PostLog("l3", 1);
    queue->PostError("e1");
    auto thread = Make();
    ASSERT_TRUE(thread->Start());
    ASSERT_TRUE(Eventually([&] { return received.Size() == 4; }));
    // The level passed is the queue's at delivery, not the text's.
    EXPECT_EQ(received.Copy(),
              (std::vector<std::string>{"log 2 l1", "error ERROR : e1", "log 2 l2", "log 2 l3"}));
}

TEST_F(ZevMessageThread, LevelAtDeliveryIsTheQueuesCurrentLevel)
{
    auto thread = Make();
    ASSERT_TRUE(thread->Start());
    // The level is raised before posting, since a level 5 text would not pass the default of 2.
    queue->SetLogLevel(6);
    queue->PostLog("late", 5);
    ASSERT_TRUE(Eventually([&] { return received.Size() == 1; }));
    EXPECT_EQ(received.Copy()[0], "log 6 late");
}

TEST_F(ZevMessageThread, NoCallbackOrQuitDiscardsTheTakenTexts)
{
    log = nullptr;
    auto thread = Make();
    ASSERT_TRUE(thread->Start());
    queue->PostLog("dropped", 1);
    // The error acts as a sign of progress: a dropped log leaves no trace, but the error's arrival
    // shows that the thread is working.
    queue->PostError("delivered");
    ASSERT_TRUE(Eventually([&] { return received.Size() == 1; }));
    // Waits until both lists are empty, so that "dropped" has been taken while the log callback
    // was still null.
    ASSERT_TRUE(Eventually([&] { return !queue->Event().IsSet(); }));
    // Quit is set before the callback returns. In the other order there would be a moment in which
    // a log could be delivered.
    quit = true;
    log = &OnLog;
    queue->PostLog("after quit", 1);
    queue->PostError("after quit");
    ASSERT_TRUE(Eventually([&] { return !queue->Event().IsSet(); }));
    EXPECT_EQ(received.Copy(), (std::vector<std::string>{"error ERROR : delivered"}));
}

TEST_F(ZevMessageThread, WithoutQueueTheThreadEnds)
{
    CZEV_MessageThread thread(nullptr, nullptr, {});
    // Step is called directly on the test's own thread, so the result can be checked without
    // starting a loop.
    EXPECT_EQ(thread.Step(), kZEV_ThreadEnd);
}

TEST(ZevExceptions, NamesFilesAndTheTwoReportForms)
{
    try {
        throw exc_ZEVTunnel(412, "Tunnel start failed");
    } catch (const base_exception& e) {
        EXPECT_STREQ(e.GetName(), "ZEVTunnel");
        EXPECT_STREQ(e.GetFile(), "CTunnel_library/src/CTunnel");
        EXPECT_EQ(e.GetLine(), 412u);
        EXPECT_EQ(e.GetErrorCode(), 0);
        // The report lists name, message, file and line, each on its own line after the heading.
        EXPECT_EQ(ZEV_ExceptionReport(e),
                  "[500] Exception : \nZEVTunnel\nTunnel start failed\nCTunnel_library/src/CTunnel\n412\n");
        CZEV_Message queue;
        queue.PostErrorString(ZEV_ExceptionReport(e));
        queue.PostErrorString(kZEV_UnknownExceptionReport);
        std::string text;
        ASSERT_TRUE(queue.GetError(text));
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // check.
        EXPECT_EQ(text.rfind("ERROR : [500] Exception : \nZEVTunnel\n", 0), 0u);
        ASSERT_TRUE(queue.GetError(text));
        EXPECT_EQ(text, "ERROR : [500] ZEV Unknown exception_msg.\n");
    }
    // An absent message gives an empty line.
    const base_exception plain("file", 7);
    EXPECT_EQ(plain.GetMessageText(), nullptr);
    // A null message leaves its line empty instead of removing it, so file and line number keep
    // their places.
    EXPECT_EQ(ZEV_ExceptionReport(plain), "[500] Exception : \nException\n\nfile\n7\n");
    const exc_FileSender noMessage(3, nullptr);
    EXPECT_EQ(noMessage.GetMessageText(), nullptr);

    // This class takes an error code as a third argument; the tunnel exception above has none and
    // reports 0.
    const exc_CZEV_TLConnection connection(9, "bad", -5);
    EXPECT_EQ(connection.GetErrorCode(), -5);
    EXPECT_STREQ(connection.GetName(), "CZEV_TLConnection");
    EXPECT_STREQ(connection.GetFile(), "CMedia_library/src/ZEV_TLConnection");
}

TEST(ZevExceptions, EveryClassHasItsNameAndFile)
{
    struct Row
    {
        // The exceptions are stored by value as base_exception, which cuts off the derived part.
        // Name, file and message must therefore be data of the base class; virtual overrides in
        // derived classes would be lost here.
        base_exception e;
        const char* name;
        const char* file;
    };
    const Row rows[] = {
        {exc_SessionTool(1, "m"), "SessionTool", "libtalvoro/src/SessionTool"},
        {exc_graph_video(1, "m"), "graph_video", "libtalvoro/windows/DShow/CDDShowCapture"},
        {exc_camera_config(1, "m"), "camera_config", "libtalvoro/windows/DShow/CDDShowCapture"},
        {exc_Init(1, "m"), "Init", "libtalvoro/windows/DShow/CDShowUtility"},
        {exc_Run(1, "m"), "Run", "libtalvoro/windows/DShow/CDShowUtility"},
        {exc_FindFilter(1, "m"), "FindFilter", "libtalvoro/windows/DShow/CDShowUtility"},
        {exc_DestroyGraph(1, "m"), "DestroyGraph", "libtalvoro/windows/DShow/CDShowUtility"},
        {exc_GetPin(1, "m"), "GetPin", "libtalvoro/windows/DShow/CDShowUtility"},
        {exc_CZEV_TLConnection(1, "m", 0), "CZEV_TLConnection", "CMedia_library/src/ZEV_TLConnection"},
        {exc_ZEVTunnel(1, "m"), "ZEVTunnel", "CTunnel_library/src/CTunnel"},
        {exc_ZEVSocket(1, "m"), "ZEVSocket", "CTunnel_library/src/CZEVSocket"},
        {exc_FileSenderAns(1, "m"), "FileSenderAns", "CDataCast_library/src/DataCast"},
        {exc_FileSender(1, "m"), "FileSender", "CDataCast_library/src/DataCast"},
        {exc_FileReceiver(1, "m"), "FileReceiver", "CDataCast_library/src/DataCast"},
    };
    for (const Row& row : rows) {
        EXPECT_STREQ(row.e.GetName(), row.name);
        EXPECT_STREQ(row.e.GetFile(), row.file);
        EXPECT_STREQ(row.e.GetMessageText(), "m");
    }
}

} // namespace
