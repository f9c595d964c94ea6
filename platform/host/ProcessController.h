#pragma once
// Starts the host's helper processes (the conference application) detached, and remembers which
// program each started process runs. A secret for the process goes to its standard input through
// a pipe, never onto its command line or into its environment, which other local users can read.
//
// Threading: main thread only.
#include "host/TlExport.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QProcessEnvironment;

class TL_HOST_EXPORT ProcessController : public QObject
{
    Q_OBJECT

public:
    explicit ProcessController(QObject* aParent = nullptr);
    ~ProcessController() override;

    // Starts aProgram with aArguments, detached, with aStandardInput (when not empty) as the
    // whole of its standard input; the process id, or 0 when it did not start.
    qint64 start(const QString& aProgram, const QStringList& aArguments,
                 const QByteArray& aStandardInput = QByteArray());
    // The program of a process this controller started, empty for any other id.
    QString programOf(qint64 aPid) const { return mPrograms.value(aPid); }

private:
    std::unique_ptr<QProcessEnvironment> mEnvironment;
    QHash<qint64, QString> mPrograms;
};
