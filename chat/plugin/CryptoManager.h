#pragma once
// The attachment crypto as the model manager asks for it. Files are not enciphered in this
// system: encrypt and decrypt report failure and touch nothing. The configured key comes from the
// deployment's secrets file ("attachment_key", 64 hexadecimal digits); without one it is empty.
//
// Threading: created once on first use (from any thread); its operations run on the main thread.
#include "managers/ShellServices.h"

#include <QList>
#include <QObject>
#include <QString>

class CryptoManager : public QObject, public CryptoManagerInterface
{
    Q_OBJECT

public:
    static CryptoManager* getInstance();

    bool encrypt(QString aKeyId, int aOwnerDBID, QList<int> aRecipients, QString aSourcePath,
                 QString aTargetFolder) override;
    bool decrypt(QString aKeyId, int aOwnerDBID, QList<int> aRecipients, QString aSourcePath,
                 QString aTargetFolder) override;
    void login(QString aKeyId);
    void logout(QString aKeyId);

    // The key in use since the last login; empty before it.
    QString currentKey() const { return mCurrentKey; }

    // The configured key of the deployment's secrets file: empty when the file has none, cannot
    // be used, or names a key that is not 64 hexadecimal digits (the reason, never the key, is
    // logged).
    static QString configuredKeyFromSecrets();

private:
    CryptoManager();

    QString mConfiguredKey;
    QString mCurrentKey;
};
