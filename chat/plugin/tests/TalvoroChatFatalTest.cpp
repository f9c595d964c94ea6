// The start-up refuses an application object that is not the host's, or the host's in another
// running mode, with a fatal message before it creates anything (each case in a child process).
#include "host/TlApplication.h"
#include "plugin/TalvoroChat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTemporaryDir>

namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// The application objects take argc by reference and keep using it and argv while they live, so
// both have static storage. The name is a writable array and the list ends in a null pointer.
int gArgc = 1;
char gArgv0[] = "plugin_fatal_tests";
char* gArgv[] = {gArgv0, nullptr};

void startWithHost(quint8 aRunningMode)
{
    QTemporaryDir home;
    // Both folders are redirected before the application object exists, so nothing it looks up on
    // construction comes from the user's own configuration or data.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    Tl::Application::Options options;
    options.runningMode = aRunningMode;
    options.lockFolder = home.filePath(QStringLiteral("locks"));
    Tl::Application app(gArgc, gArgv, options);
    TalvoroChat plugin;
    plugin.initialize();
}

void startWithOtherApplication()
{
    QGuiApplication app(gArgc, gArgv);
    TalvoroChat plugin;
    plugin.initialize();
}

class TalvoroChatFatal : public ::testing::Test
{
protected:
    // The threadsafe style runs the test binary again for each death test instead of continuing in
    // a plain fork, which matters once Qt or the test runner has threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(TalvoroChatFatal, AnotherRunningModeEndsTheProcessBeforeAnythingIsCreated)
{
    for (quint8 mode : {quint8(1), quint8(100)}) {
        // The matcher reads the child's stderr. The two excluded texts would show that start-up
        // had gone on past the mode check.
        EXPECT_DEATH(startWithHost(mode),
                     AllOf(HasSubstr("Internal Error: Wrong running mode"), Not(HasSubstr("Run Sendaro")),
                           Not(HasSubstr("DependencyFactory"))))
            << int(mode);
    }
}

TEST_F(TalvoroChatFatal, AnotherApplicationClassEndsTheProcessBeforeAnythingIsCreated)
{
    EXPECT_DEATH(startWithOtherApplication(),
                 AllOf(HasSubstr("Internal Error: No TalvoroApplication"),
                       Not(HasSubstr("Wrong running mode")), Not(HasSubstr("DependencyFactory"))));
}

} // namespace
