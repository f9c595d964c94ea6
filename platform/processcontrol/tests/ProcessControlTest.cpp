// The process list and commands: the task list's output read as the Windows tool writes it, and
// on this machine the real tools against a process of our own with a name of its own.
#include "processcontrol/ProcessControl.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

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

// A process of our own whose name no other test uses: a script that loops, in a folder whose
// name a command interpreter would act on.
class RealProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mFolder.isValid());
        const QString folder = mFolder.path() + QStringLiteral("/a&b|c d;e");
        ASSERT_TRUE(QDir().mkpath(folder));
        // The kernel keeps 15 characters of a process name.
        mImage = QStringLiteral("pc%1.exe").arg(::getpid() % 1000000);
        mProgram = folder + QLatin1Char('/') + mImage;
        QFile script(mProgram);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nwhile :; do sleep 0.2; done\n");
        script.close();
        ASSERT_TRUE(
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    void TearDown() override { mControl.killAll(mImage); }

    bool waitFor(RunState aState)
    {
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            if (mControl.isRunning(mImage) == aState)
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    QTemporaryDir mFolder;
    QString mImage;
    QString mProgram;
    processcontrol::SystemProcessControl mControl;
};

TEST_F(RealProcess, StartedDetachedFoundByExactNameThenKilledAndGone)
{
    EXPECT_EQ(mControl.isRunning(mImage), RunState::NotRunning);
    // Nothing to end is no failure.
    EXPECT_TRUE(mControl.killAll(mImage));

    // The whole path, metacharacters and blank included, is the one program started.
    ASSERT_TRUE(mControl.start(mProgram));
    ASSERT_TRUE(waitFor(RunState::Running));
    EXPECT_EQ(mControl.isRunning(mImage.toUpper()), RunState::NotRunning);
    EXPECT_EQ(mControl.isRunning(mImage.left(mImage.size() - 1)), RunState::NotRunning);

    EXPECT_TRUE(mControl.killAll(mImage));
    EXPECT_TRUE(waitFor(RunState::NotRunning));
}

TEST_F(RealProcess, AMissingProgramDoesNotStart)
{
    EXPECT_FALSE(mControl.start(mProgram + QStringLiteral(".missing")));
}

} // namespace
