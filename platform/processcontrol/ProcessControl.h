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

    // Whether the program (a full path) runs: on Windows any process of its image (file name,
    // compared letter for letter); elsewhere a process of the current real user whose executable
    // is that very file.
    virtual RunState isRunning(const QString& aProgram) = 0;
    // Forcibly ends every such process; true when the command ran to its end in time.
    virtual bool killAll(const QString& aProgram) = 0;
    // Starts the program (a full path) on its own, outliving this process; true when started.
    virtual bool start(const QString& aProgram) = 0;
};

// The tools of the platform: tasklist.exe, taskkill.exe and explorer.exe on Windows; elsewhere the
// process list of /proc, each process ended through a descriptor of its own (never by an id that
// may have been reused meanwhile), and a detached start.
class SystemProcessControl : public ProcessControl
{
public:
    explicit SystemProcessControl(int aWaitMs = kDefaultWaitMs) : mWaitMs(aWaitMs) {}

    RunState isRunning(const QString& aProgram) override;
    bool killAll(const QString& aProgram) override;
    bool start(const QString& aProgram) override;

private:
    int mWaitMs;
};

// Whether the CSV output of the Windows task list names the image: each line is read in pieces
// of at most 1023 characters, its double quotes removed and split at commas; the first field
// must equal aImage, letter case included.
bool taskListNamesImage(const QByteArray& aOutput, const QString& aImage);

} // namespace processcontrol
