// The process list and commands: the task list's output read as the Windows tool writes it, and
// on this machine the real tools against a process of our own with a name of its own.
#include "processcontrol/ProcessControl.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using processcontrol::RunState;

namespace {

TEST(TaskListOutput, TheFirstFieldMustNameTheImageLetterForLetter)
{
    struct Row
    {
        const char* output;
        bool running;
    };
    const Row rows[] = {
        {"\"Relaydesk.exe\",\"4242\",\"Console\",\"1\",\"52,108 K\"\r\n", true},
        {"\"relaydesk.exe\",\"4242\",\"Console\",\"1\",\"52,108 K\"\r\n", false},
        {"\"RELAYDESK.EXE\",\"4242\",\"Console\",\"1\",\"52,108 K\"\r\n", false},
        {"INFO: No tasks are running which match the specified criteria.\r\n", false},
        {"", false},
        {"\"Other.exe\",\"1\"\r\n\"Relaydesk.exe\",\"2\"\r\n", true},
        // The name alone on its line, without the line end.
        {"\"Relaydesk.exe\"", true},
        // A field further along does not count.
        {"\"Other.exe\",\"Relaydesk.exe\"\r\n", false},
        {"\"Relaydesk.exe.bak\",\"1\"\r\n", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.output);
        EXPECT_EQ(processcontrol::taskListNamesImage(QByteArray(row.output), QStringLiteral("Relaydesk.exe")),
                  row.running);
    }
}

TEST(TaskListOutput, ALongLineIsReadInPiecesOf1023Characters)
{
    // The name at the start of the second piece of an overlong line counts, as a reader with a
    // 1024-byte buffer sees it; one character later it is inside the piece and does not.
    const QByteArray filler(1023, 'x');
    EXPECT_TRUE(
        processcontrol::taskListNamesImage(filler + "Relaydesk.exe,1\r\n", QStringLiteral("Relaydesk.exe")));
    EXPECT_FALSE(
        processcontrol::taskListNamesImage(filler + "yRelaydesk.exe,1\r\n", QStringLiteral("Relaydesk.exe")));
}

// The stand-in previous client at its program path, in a folder whose name a command interpreter
// would act on, and a copy of the same file name elsewhere.
class RealProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mFolder.isValid());
        const QString folder = mFolder.path() + QStringLiteral("/a&b|c d;e");
        const QString elsewhere = mFolder.path() + QStringLiteral("/elsewhere");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        mProgram = folder + QStringLiteral("/Relaydesk.exe");
        mOther = elsewhere + QStringLiteral("/Relaydesk.exe");
        const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup |
                          QFileDevice::ExeGroup;
        for (const QString& path : {mFolder.path(), folder, elsewhere})
            QFile::setPermissions(path, open);
        for (const QString& copy : {mProgram, mOther}) {
            ASSERT_TRUE(QFile::copy(QStringLiteral(PROCESSCONTROL_STAND_IN), copy));
            ASSERT_TRUE(QFile::setPermissions(copy, open));
        }
    }
    void TearDown() override
    {
        mControl.killAll(mProgram);
        mControl.killAll(mOther);
        for (const pid_t child : mChildren) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }

    bool waitFor(const QString& aProgram, RunState aState)
    {
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            if (mControl.isRunning(aProgram) == aState)
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // A child of this test running the program, under another user when one is given.
    pid_t spawn(const QString& aProgram, uid_t aUser)
    {
        const QByteArray path = aProgram.toLocal8Bit();
        const pid_t child = ::fork();
        if (child == 0) {
            if (aUser != ::getuid() && (::setgid(aUser) != 0 || ::setuid(aUser) != 0))
                ::_exit(126);
            ::execl(path.constData(), path.constData(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        mChildren.push_back(child);
        return child;
    }

    // Whether the child still runs (it has not been reaped as ended).
    static bool alive(pid_t aChild) { return ::waitpid(aChild, nullptr, WNOHANG) == 0; }

    QTemporaryDir mFolder;
    QString mProgram;
    QString mOther;
    std::vector<pid_t> mChildren;
    processcontrol::SystemProcessControl mControl;
};

TEST_F(RealProcess, TheProgramAtItsPathIsEndedAndStartedAgainOthersAreUntouched)
{
    EXPECT_EQ(mControl.isRunning(mProgram), RunState::NotRunning);
    // Nothing to end is no failure, nor is a program that does not exist.
    EXPECT_TRUE(mControl.killAll(mProgram));
    EXPECT_EQ(mControl.isRunning(mProgram + QStringLiteral(".missing")), RunState::NotRunning);

    const pid_t sameNameElsewhere = spawn(mOther, ::getuid());
    ASSERT_TRUE(waitFor(mOther, RunState::Running));
    EXPECT_EQ(mControl.isRunning(mProgram), RunState::NotRunning);

    // The whole path, metacharacters and blank included, is the one program started.
    ASSERT_TRUE(mControl.start(mProgram));
    ASSERT_TRUE(waitFor(mProgram, RunState::Running));
    EXPECT_EQ(mControl.isRunning(mProgram.toUpper()), RunState::NotRunning);

    EXPECT_TRUE(mControl.killAll(mProgram));
    EXPECT_TRUE(waitFor(mProgram, RunState::NotRunning));
    EXPECT_TRUE(alive(sameNameElsewhere));

    ASSERT_TRUE(mControl.start(mProgram));
    EXPECT_TRUE(waitFor(mProgram, RunState::Running));
}

TEST_F(RealProcess, AnotherUsersProcessOfTheProgramIsNeitherSeenNorEnded)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "starting a process of another user needs root";
    const uid_t nobody = 65534;
    const pid_t foreign = spawn(mProgram, nobody);
    // Running: the child's executable is the program, as the kernel reports to its owner.
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        std::error_code error;
        if (std::filesystem::read_symlink("/proc/" + std::to_string(foreign) + "/exe", error).string() ==
            std::filesystem::canonical(mProgram.toStdString()).string())
            break;
        QThread::msleep(50);
    }
    ASSERT_TRUE(alive(foreign));
    EXPECT_EQ(mControl.isRunning(mProgram), RunState::NotRunning);
    EXPECT_TRUE(mControl.killAll(mProgram));
    EXPECT_TRUE(alive(foreign));
}

TEST_F(RealProcess, AMissingProgramDoesNotStart)
{
    EXPECT_FALSE(mControl.start(mProgram + QStringLiteral(".missing")));
}

} // namespace
