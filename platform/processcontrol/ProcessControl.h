#pragma once
// The process list and the termination and start commands, as the legacy import uses them to
// close the previous client before its files are read and to start it again afterwards.
//
// Every tool is started directly with an argument list: no command interpreter ever sees a
// program path or an image name. Each call blocks its thread for at most the wait given at
// construction.
//
// Threading: an object may be used from any one thread at a time; the system implementation
// keeps no state but its wait, so several threads may each use their own.
#include <QByteArray>
#include <QString>

namespace processcontrol {

inline constexpr int kDefaultWaitMs = 30000;

enum class RunState
{
    NotRunning,
    Running,
    // The process list did not answer within the wait (or could not be asked).
    Unknown,
};

class ProcessControl
{
public:
    virtual ~ProcessControl() = default;

    // Whether a process of this image (executable file name, compared letter for letter) runs.
    virtual RunState isRunning(const QString& aImage) = 0;
    // Forcibly ends every process of this image; true when the command ran to its end in time.
    virtual bool killAll(const QString& aImage) = 0;
    // Starts the program (a full path) on its own, outliving this process; true when started.
    virtual bool start(const QString& aProgram) = 0;
};

// The tools of the platform: tasklist.exe, taskkill.exe and explorer.exe on Windows; pgrep -x
// (the current user's processes), kill and a detached start elsewhere.
class SystemProcessControl : public ProcessControl
{
public:
    explicit SystemProcessControl(int aWaitMs = kDefaultWaitMs) : mWaitMs(aWaitMs) {}

    RunState isRunning(const QString& aImage) override;
    bool killAll(const QString& aImage) override;
    bool start(const QString& aProgram) override;

private:
    int mWaitMs;
};

// Whether the CSV output of the Windows task list names the image: each line is read in pieces
// of at most 1023 characters, its double quotes removed and split at commas; the first field
// must equal aImage, letter case included.
bool taskListNamesImage(const QByteArray& aOutput, const QString& aImage);

} // namespace processcontrol
