#pragma once
// The identifiers by which the file-transfer service names one upload or one download in its
// results; they travel in QVariants and queued signals. A default record has -1 in every number,
// which names no message and no contact.
#include <QMetaType>
#include <QString>

struct UploadIdentifier
{
    QString tag;
    int srcId = -1;
    int dstId = -1;
};

struct DownloadIdentifier
{
    QString tag;
    int srcId = -1;
    int dstId = -1;
    // The file name the sender announced.
    QString fileName;
    int sn = -1;
    // The temporary file that holds the received data.
    QString tempFilePath;
};

Q_DECLARE_METATYPE(UploadIdentifier)
Q_DECLARE_METATYPE(DownloadIdentifier)
