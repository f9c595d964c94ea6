#include "plugin/CryptoManager.h"

#include "keldcodec/secret_settings.h"

#include <QDebug>
#include <QRegularExpression>

CryptoManager::CryptoManager() : mConfiguredKey(configuredKeyFromSecrets()) {}

CryptoManager* CryptoManager::getInstance()
{
    static CryptoManager* const instance = new CryptoManager;
    return instance;
}

QString CryptoManager::configuredKeyFromSecrets()
{
    keld_secret_settings secrets;
    read_keld_secret_settings(secrets);
    if (!secrets.problem.empty()) {
        qWarning().noquote() << "CryptoManager: no attachment key:"
                             << QString::fromStdString(secrets.problem);
        return QString();
    }
    if (!secrets.attachment_key)
        return QString();
    const QString key = QString::fromStdString(*secrets.attachment_key);
    static const QRegularExpression form(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    if (!form.match(key).hasMatch()) {
        qWarning() << "CryptoManager: the attachment key of the secrets file is not 64 hexadecimal digits";
        return QString();
    }
    return key;
}

bool CryptoManager::encrypt(QString, int, QList<int>, QString, QString)
{
    qDebug() << "Crypto encrypt calling the action:" << 0;
    qDebug() << "Error";
    return false;
}

bool CryptoManager::decrypt(QString, int, QList<int>, QString, QString)
{
    qDebug() << "Crypto decrypt calling the action:" << 1;
    qDebug() << "Error";
    return false;
}

void CryptoManager::login(QString)
{
    qDebug() << "Crypto login calling the action:" << 4;
    mCurrentKey = mConfiguredKey;
    qDebug() << "Success";
}

void CryptoManager::logout(QString)
{
    qDebug() << "Crypto logout calling the action:" << 5;
    // The key stays until the next login replaces it.
    qDebug() << "Success";
}
