// sessionconv as a process over the library stand-in: the command line, the queue of a folder,
// the refused paths, and callbacks out of order, each with its exit code.
#include "SessionconvRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using sessionconvtest::Outcome;

class Sessionconv : public ::testing::Test
{
protected:
    Outcome Convert(const std::vector<std::string>& arguments, const std::string& faults = "")
    {
        std::vector<std::string> environment{"LD_LIBRARY_PATH=" STANDIN_LIBRARY_DIR,
                                             "SESSIONCONV_STANDIN_LOG=" +
                                                 (folder.path / "standin.log").string()};
        if (!faults.empty())
            environment.push_back("SESSIONCONV_STANDIN_FAULTS=" + faults);
        return sessionconvtest::RunProgram(SESSIONCONV_PATH, arguments, environment,
                                           folder.path / "stdout.txt");
    }
    // The commands the stand-in was given and the runs it finished, in order.
    std::vector<std::string> StandInLog() const
    {
        std::vector<std::string> lines;
        std::ifstream in(folder.path / "standin.log");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    fs::path File(const std::string& relative)
    {
        const fs::path path = sessions / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "not looked at by the stand-in";
        return path;
    }
    static std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

    sessionconvtest::TempFolder folder;
    fs::path sessions = folder.path / "sessions";
};

TEST_F(Sessionconv, TheCommandLine)
{
    const std::string session = File("a.ivc").string();
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        std::string error;  // a line of standard error, "" for none asked
        std::string output; // a text standard output (or the help on standard error) holds
    };
    const std::string help =
        "-i, --input <path>  Input path to a .ivc file or a directory containing .ivc"; // wrapped
    const Case cases[] = {
        {"no argument", {}, 1, "Error: --path must be specified.", help},
        {"video",
         {"-i", session, "-t", "video"},
         1,
         "Error: Unsupported type. Only 'audio' is currently supported.",
         ""},
        {"AUDIO", {"-i", session, "-t", "AUDIO"}, 0, "[Ended] \"a.ivc\"", ""},
        {"type left out", {"--input", session}, 0, "[Ended] \"a.ivc\"", ""},
        {"version", {"--version"}, 0, "", "sessionconv 1.0\n"},
        {"help", {"--help"}, 0, "", "Operation type (only 'audio' supported for now)."},
        {"unknown option", {"--speed", "2"}, 1, "sessionconv: Unknown option 'speed'.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = Convert(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.All();
        if (!c.error.empty()) {
            EXPECT_TRUE(run.Has(c.error)) << run.All();
        }
        if (!c.output.empty()) {
            EXPECT_NE(run.All().find(c.output), std::string::npos) << run.All();
        }
    }
    // The help's options and description.
    const Outcome help2 = Convert({"--help"});
    for (const char* text :
         {"Usage: ", "sessionconv", "-i, --input <path>", "-t, --type <type>", "-v, --version"})
        EXPECT_NE(help2.output.find(text), std::string::npos) << text << "\n" << help2.output;
    // The refused type starts nothing.
    const std::vector<std::string> log = StandInLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "tl_st_start=audio"), 2) << "AUDIO and the default";
}

// Three sessions of a folder, in name order, each started once the one before has ended; the
// text file and the link are left out.
TEST_F(Sessionconv, AFoldersSessionsRunOneAfterTheOtherInNameOrder)
{
    const fs::path b = File("b.ivc");
    const fs::path a = File("a.ivc");
    const fs::path upper = File("C.IVC");
    File("x.txt");
    const fs::path elsewhere = File("../elsewhere/linked.ivc");
    fs::create_symlink(elsewhere, sessions / "link.ivc");

    const Outcome run = Convert({"-i", sessions.string()});
    EXPECT_EQ(run.exitCode, 0) << run.All();

    std::vector<std::string> expected;
    for (const fs::path& p : {upper, a, b})
        for (const std::string& line :
             {"tl_st_source_file=" + p.string(), std::string("tl_st_start=audio"), "done " + p.string()})
            expected.push_back(line);
    EXPECT_EQ(StandInLog(), expected);

    long last = -1;
    for (const char* name : {"C.IVC", "a.ivc", "b.ivc"}) {
        SCOPED_TRACE(name);
        const long started = run.Index("[Started] " + Quoted(name));
        const long half = run.Index("[Progress] " + Quoted(name) + " : 50 %");
        const long ended = run.Index("[Ended] " + Quoted(name));
        EXPECT_GT(started, last) << run.All();
        EXPECT_GT(half, started) << run.All();
        EXPECT_GT(ended, half) << run.All();
        last = ended;
    }
    EXPECT_EQ(run.Index("All operations finished."), static_cast<long>(run.errors.size()) - 1) << run.All();
    EXPECT_FALSE(run.HasPrefix("Received unexpected")) << run.All();
}

// Every refused path is named in a warning and counted in the exit code; a folder without
// sessions has nothing to fail.
TEST_F(Sessionconv, RefusedPathsAreNamedAndCounted)
{
    fs::create_directories(sessions / "empty");
    const std::string empty = (sessions / "empty").string();
    const std::string missing = (sessions / "missing.ivc").string();
    const std::string text = File("notes.txt").string();
    const std::string upper = File("MEETING.IVC").string();
    struct Case
    {
        std::string input;
        int exitCode;
        std::vector<std::string> lines; // in this order
    };
    const Case cases[] = {
        {empty, 0, {"No .ivc files found in directory: " + Quoted(empty), "All operations finished."}},
        {missing,
         2,
         {"enqueue() called with a path that does not exist: " + Quoted(missing),
          "Received unexpected operation error", "All operations finished."}},
        {text,
         2,
         {"enqueue() called with unsupported file type: " + Quoted(text),
          "Received unexpected operation error", "All operations finished."}},
        {upper, 0, {"[Started] \"MEETING.IVC\"", "[Ended] \"MEETING.IVC\"", "All operations finished."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const Outcome run = Convert({"-i", c.input});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.All();
        long last = -1;
        for (const std::string& line : c.lines) {
            const long at = run.Index(line);
            EXPECT_GT(at, last) << line << "\n" << run.All();
            last = at;
        }
    }
    // Only the capital-suffix file reached the library.
    EXPECT_EQ(StandInLog(),
              (std::vector<std::string>{"tl_st_source_file=" + upper, "tl_st_start=audio", "done " + upper}));
}

// Reports out of order are warned about and change nothing; an end or an error for a source nobody
// runs does not start the running file a second time; an error ends its file and the next one starts.
TEST_F(Sessionconv, CallbacksOutOfOrder)
{
    const fs::path a = File("a.ivc");
    const fs::path b = File("b.ivc");
    const fs::path c = File("c.ivc");
    const fs::path d = File("d.ivc");
    const fs::path e = File("e.ivc");
    const fs::path f = File("f.ivc");
    const Outcome run = Convert({"-i", sessions.string()},
                                "a.ivc=progress-first;b.ivc=end-unknown;c.ivc=error;e.ivc=end-only");
    EXPECT_EQ(run.exitCode, 2) << run.All();

    EXPECT_LT(run.Index("Received unexpected operation progressed"), run.Index("[Started] \"a.ivc\""))
        << run.All();
    EXPECT_FALSE(run.Has("[Progress] \"a.ivc\" : 5 %")) << run.All();
    EXPECT_TRUE(run.Has("[Ended] \"a.ivc\"")) << run.All();

    const long warned = run.Index("Received unexpected operation ended");
    EXPECT_GT(warned, run.Index("[Started] \"b.ivc\"")) << run.All();
    EXPECT_LT(warned, run.Index("[Ended] \"b.ivc\"")) << run.All();
    const long stray = run.Index("Received unexpected operation error");
    EXPECT_GT(stray, warned) << run.All();
    EXPECT_LT(stray, run.Index("[Ended] \"b.ivc\"")) << run.All();
    EXPECT_TRUE(run.Has("Received components operation error: /nowhere/unknown.ivc Not ours")) << run.All();

    const long critical =
        run.Index("Received components operation error: " + c.string() + " Stand-in conversion failed");
    const long error = run.Index("[Error] \"c.ivc\" Status: 101");
    // The critical line is written on the library's thread as the report comes, so it may come
    // before or after the start line; the error line comes after it, from the main thread.
    EXPECT_GE(critical, 0) << run.All();
    EXPECT_GT(error, critical) << run.All();
    EXPECT_FALSE(run.Has("[Ended] \"c.ivc\"")) << run.All();
    EXPECT_GT(run.Index("[Started] \"d.ivc\""), error) << run.All();
    EXPECT_GT(run.Index("[Ended] \"d.ivc\""), run.Index("[Started] \"d.ivc\"")) << run.All();

    // An end before the start: warned about, the file is still taken off and the next one runs.
    const long early = run.Index("Received unexpected operation ended", run.Index("[Ended] \"d.ivc\""));
    EXPECT_GT(early, 0) << run.All();
    EXPECT_FALSE(run.Has("[Started] \"e.ivc\"") || run.Has("[Ended] \"e.ivc\"")) << run.All();
    EXPECT_GT(run.Index("[Started] \"f.ivc\""), early) << run.All();
    EXPECT_GT(run.Index("[Ended] \"f.ivc\""), early) << run.All();
    EXPECT_EQ(run.Index("All operations finished."), static_cast<long>(run.errors.size()) - 1) << run.All();

    // Each file was started once, one at a time.
    std::vector<std::string> expected;
    for (const fs::path& p : {a, b, c, d, e, f})
        for (const std::string& line :
             {"tl_st_source_file=" + p.string(), std::string("tl_st_start=audio"), "done " + p.string()})
            expected.push_back(line);
    EXPECT_EQ(StandInLog(), expected);
}

} // namespace
