// A small program around the certificate store, run by its tests as a process of its own: the
// folder beside the application, the temporary folder of one process and the clean-up at quit
// can only be seen from outside. Prints "first=", "second=", "temp=" and, after the event loop
// has quit, "exists_after_quit=" lines (with the modes of the temporary folder and of the key
// copy while they exist); the store's own log lines go to standard error.
#include "common/CertificateStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("talvoro-certs-probe");
    const QString preferred = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();

    const QString first = CertificateStore::certificatePaths(preferred);
    const QString second = CertificateStore::certificatePaths(preferred);
    std::printf("first=%s\nsecond=%s\ntemp=%s\n", qPrintable(first), qPrintable(second),
                qPrintable(CertificateStore::tempFolder()));
    struct stat folderStat
    {
    };
    struct stat keyStat
    {
    };
    const QByteArray temp = CertificateStore::tempFolder().toLocal8Bit();
    if (::stat(temp.constData(), &folderStat) == 0)
        std::printf("folder_mode=%o\n", static_cast<unsigned>(folderStat.st_mode & 0777));
    if (::stat((temp + "/client_key.pem").constData(), &keyStat) == 0)
        std::printf("key_mode=%o\n", static_cast<unsigned>(keyStat.st_mode & 0777));
    std::fflush(stdout);

    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    app.exec();
    std::printf("exists_after_quit=%d\n", QFileInfo::exists(CertificateStore::tempFolder()) ? 1 : 0);
    return 0;
}
