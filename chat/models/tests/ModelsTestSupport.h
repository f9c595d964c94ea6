#pragma once
// Shared set-up of the model tests: one QCoreApplication for timers and translations, Qt's
// standard-path test mode under a private home folder (so that parallel test processes never
// share a data folder), and LOCALAPPDATA at a fixture folder of that home where the previous
// client's files would be. The zone comes from the test's environment (TZ=XYZ-2, two hours east
// of UTC), so that local dates differ from UTC ones.
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class ModelsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        mHome = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(mHome->isValid());
        qputenv("HOME", mHome->path().toUtf8());
        qputenv("LOCALAPPDATA", (mHome->path() + QStringLiteral("/AppData/Local")).toUtf8());
        QStandardPaths::setTestModeEnabled(true);
        static int argc = 1;
        static char name[] = "chat_models_tests";
        static char* argv[] = {name, nullptr};
        mApp = std::make_unique<QCoreApplication>(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Talvoro"));
        QCoreApplication::setApplicationName(QStringLiteral("chat"));
    }
    void TearDown() override
    {
        mApp.reset();
        mHome.reset();
    }

    static QString home() { return qEnvironmentVariable("HOME"); }
    static QString dataFolder()
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    }
    static QString previousClientRoot()
    {
        return qEnvironmentVariable("LOCALAPPDATA") + "/Talvoro/Meetvane/XMLChat";
    }

private:
    std::unique_ptr<QTemporaryDir> mHome;
    std::unique_ptr<QCoreApplication> mApp;
};
