// No exception leaves an exported function: what a component throws is reported in the "[500]"
// form and the export gives E_FAIL; a failed lock under GetProperties gives "GetProperties" and
// E_INVALIDARG. The library's objects are linked in, so that a device can be made to throw.
#include "core/Exceptions.h"
#include "core/interface/Library.h"
#include "talvoro.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Shared by the error callback and the waiting cases. Texts are only ever added, so one that
// arrived before the wait began is still found.
std::mutex g_lock;
std::condition_variable g_changed;
std::vector<std::string> g_errors;

void OnError(const char* text)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_errors.emplace_back(text);
    g_changed.notify_all();
}

// Compares whole texts, not parts of them, and gives false after 20 seconds.
bool WaitForError(const std::string& text)
{
    std::unique_lock<std::mutex> guard(g_lock);
    return g_changed.wait_for(guard, std::chrono::seconds(20), [&] {
        return std::find(g_errors.begin(), g_errors.end(), text) != g_errors.end();
    });
}

// Throws a different kind from each call: a standard exception, the library's own exception, a
// system_error such as a failed lock gives, and a plain int that no handler for std::exception can
// catch.
class ThrowingAudio : public CZEV_AudioCaptureRender
{
public:
    using CZEV_AudioCaptureRender::CZEV_AudioCaptureRender;
    bool StartCapture(const std::string&) override { throw std::runtime_error("microphone gone"); }
    bool StartRender(const std::string&) override { throw exc_Run(77, "speaker gone"); }
    uint32_t GetCaptureDeviceCount(std::string*) override
    {
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    }
    uint32_t GetRenderDeviceCount(std::string*) override { throw 42; }
};

class ExportGuard : public ::testing::Test
{
protected:
    // The first command makes the library create its objects; only then is there an endpoint to
    // build the throwing device on. Putting it in lib.audio sends the audio commands of each case
    // to it.
    void SetUp() override
    {
        SetOnErrorFunction(&OnError);
        ASSERT_EQ(SetProperties("video_bitrate=350"), 0);
        ZEV_Library& lib = ZEV_TheLibrary();
        lib.audio = std::make_shared<ThrowingAudio>(lib.endpoint);
    }
};

// The two results as the signed values the exports return: 0x80070057 is -2147024809, the number
// that appears in the error texts.
constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057u);

} // namespace

TEST_F(ExportGuard, AStandardExceptionIsReportedAndGivesFail)
{
    EXPECT_EQ(SetProperties("tl_start_audio_capture=1"), kFail);
    EXPECT_TRUE(WaitForError("ERROR : [500] Exception : \nmicrophone gone\n"));
    // The library goes on taking commands.
    EXPECT_EQ(SetProperties("video_bitrate=351"), 0);
}

// The 77 handed to the exception comes out as the last line of the text, after the name, the
// message and the file.
TEST_F(ExportGuard, ALibraryExceptionIsReportedWithItsNameFileAndLine)
{
    EXPECT_EQ(SetProperties("tl_start_audio_render=1"), kFail);
    EXPECT_TRUE(WaitForError(
        "ERROR : [500] Exception : \nRun\nspeaker gone\nlibtalvoro/windows/DShow/CDShowUtility\n77\n"));
}

// A system_error is reported in the short form with the result code, without the "[500]" text, and
// the buffer must still hold the query afterwards.
TEST_F(ExportGuard, AFailedLockUnderAQueryGivesInvalidArgument)
{
    char buffer[32] = "tl_mic_counter";
    EXPECT_EQ(GetProperties(buffer, 32), kInvalidArg);
    EXPECT_TRUE(WaitForError("ERROR : -2147024809 : GetProperties"));
    EXPECT_STREQ(buffer, "tl_mic_counter");
}

// A thrown int carries no message, so a fixed text is reported in its place.
TEST_F(ExportGuard, AnythingElseThrownUnderAQueryIsReportedAndGivesFail)
{
    char buffer[32] = "tl_speaker_counter";
    EXPECT_EQ(GetProperties(buffer, 32), kFail);
    EXPECT_TRUE(WaitForError("ERROR : [500] ZEV Unknown exception_msg.\n"));
}
