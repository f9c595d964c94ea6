#pragma once
// Doubles and helpers for the sending, attachment and background-work tests: a state manager
// that records the chats it is asked to open, settings and attachment crypto that can be told
// to fail, and a chat that is opened in the main window with one received message.
#include "modelmanager_test_support.h"

#include "models/ZevUtility.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <functional>

namespace mm_test {

class OpeningState : public RecordingState
{
public:
    void openChat(int aChatDBID, bool aSeparateWindow) override
    {
        opened.push_back({aChatDBID, aSeparateWindow});
    }
    std::vector<std::pair<int, bool>> opened;
};

class FixedSettings : public SettingsManagerInterface
{
public:
    QString getDeviceId() override { return QStringLiteral("device-1"); }
    bool isEncryptionEnabled() override { return encryption; }
    bool encryption = false;
};

// "Encrypts" by prefixing the bytes, "decrypts" by dropping the prefix, both into the target
// folder under the source's name; or fails when told to.
class MarkingCrypto : public CryptoManagerInterface
{
public:
    bool encrypt(QString aKeyId, int, QList<int> aRecipients, QString aSource, QString aFolder) override
    {
        keyIds.append(aKeyId);
        recipients.append(aRecipients);
        if (!succeed)
            return false;
        return write(aFolder + QLatin1Char('/') + QFileInfo(aSource).fileName(), "ENC:" + read(aSource));
    }
    bool decrypt(QString aKeyId, int, QList<int> aRecipients, QString aSource, QString aFolder) override
    {
        keyIds.append(aKeyId);
        recipients.append(aRecipients);
        if (!succeed)
            return false;
        QByteArray data = read(aSource);
        if (data.startsWith("ENC:"))
            data.remove(0, 4);
        return write(aFolder + QLatin1Char('/') + QFileInfo(aSource).fileName(), data);
    }
    static QByteArray read(const QString& aPath)
    {
        QFile f(aPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static bool write(const QString& aPath, const QByteArray& aData)
    {
        QDir().mkpath(QFileInfo(aPath).absolutePath());
        QFile f(aPath);
        return f.open(QIODevice::WriteOnly) && f.write(aData) == aData.size();
    }
    bool succeed = true;
    QStringList keyIds;
    QList<QList<int>> recipients;
};

inline bool waitFor(const std::function<bool()>& aDone, int aMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!aDone()) {
        if (timer.elapsed() > aMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class SendFixture : public ManagerFixture
{
protected:
    void SetUp() override
    {
        ManagerFixture::SetUp();
        signInWithPeople();
        opening.owner = state.owner;
        ShellServices::setStateManager(&opening);
        ShellServices::setSettingsManager(&settings);
        ShellServices::setCryptoManager(&crypto);
        insertReceived(kBob, 1);
        loadData();
    }
    void TearDown() override
    {
        ShellServices::setSettingsManager(nullptr);
        ShellServices::setCryptoManager(nullptr);
        ManagerFixture::TearDown();
    }

    std::shared_ptr<MessageList> open(int aChat)
    {
        ModelManagerTestAccess::requestChat(*manager, aChat, false);
        for (int round = 0; round < 4; ++round)
            settle();
        return ModelManagerTestAccess::list(*manager, aChat);
    }

    QString chatFile(int aChat, const QString& aName)
    {
        return ZevUtility::getDownloadFilePath(kOwner, aChat, QString::fromStdString(kUser), aName, false);
    }

    QString outside(const QString& aName, const QByteArray& aData = "data")
    {
        const QString path = files.filePath(aName);
        MarkingCrypto::write(path, aData);
        return path;
    }

    OpeningState opening;
    FixedSettings settings;
    MarkingCrypto crypto;
    QTemporaryDir files;
};

} // namespace mm_test
