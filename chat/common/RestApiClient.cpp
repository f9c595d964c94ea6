#include "common/RestApiClient.h"

#include <QString>
#include <QSysInfo>

std::string RestApiClient::getUserAgent()
{
    const QString text =
        QSysInfo::productType() + " " + QSysInfo::productVersion() + " " + QSysInfo::currentCpuArchitecture();
    return text.toUtf8().toStdString();
}
