#include "host/ProcessController.h"

#include <QProcess>
#include <QProcessEnvironment>

ProcessController::ProcessController(QObject* aParent)
    : QObject(aParent),
      mEnvironment(std::make_unique<QProcessEnvironment>(QProcessEnvironment::systemEnvironment()))
{
}

ProcessController::~ProcessController() = default;

qint64 ProcessController::start(const QString& aProgram, const QStringList& aArguments)
{
    QProcess process;
    process.setProgram(aProgram);
    process.setArguments(aArguments);
    process.setProcessEnvironment(*mEnvironment);
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return 0;
    mPrograms.insert(pid, aProgram);
    return pid;
}
