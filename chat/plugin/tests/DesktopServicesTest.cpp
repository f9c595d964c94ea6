// The tray, the task-bar badge, the clipboard and the edition constants on the offscreen
// platform: a real application object with its real clipboard, the real model manager over a
// real database worker on its thread.
#include "plugin/ClipboardHelper.h"
#include "plugin/DockBadgeUtility.h"
#include "plugin/Flavor.h"
#include "plugin/SecUtility.h"
#include "plugin/SystemTrayManager.h"
#include "plugin_test_support.h"

#include "base/TObjectList.h"
#include "host/TlApplication.h"
#include "host/TlEvent.h"
#include "managers/DBManager.h"
#include "managers/ModelManager.h"
#include "models/ContactChat.h"
#include "storage/TSQLite_Record.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColorSpace>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMenu>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// The model manager's own tables, for a chat whose messages are loaded.
class ModelManagerTestAccess
{
public:
    // Fills the manager's table directly, with no database read. The chat is stored under its
    // contact's id, and the same text serves as name and display name.
    static void addChat(ModelManager& aManager, int aChat, const QString& aName)
    {
        auto contact = std::make_shared<Contact>();
        contact->setDBID(aChat);
        contact->setName(aName);
        contact->setDisplayName(aName);
        aManager.chatsByDBID.insert(aChat, std::make_shared<ContactChat>(contact));
    }
    // The list has to be created before it can be filled, so the order of the two calls matters.
    static void openList(ModelManager& aManager, int aChat, std::shared_ptr<TObjectList<TObject*>> aMessages)
    {
        aManager.createMessageListForChat(aChat);
        aManager.setMessagesForChat(aChat, std::move(aMessages));
    }
};

namespace {

// The signed-in user, as the state manager would answer for it.
class SignedInState : public StateManagerKeldInterface
{
public:
    // Id 42 is also the receiver of the messages in the clipboard test, which makes them incoming
    // ones for this user.
    SignedInState()
    {
        owner.setDBID(42);
        owner.setName(QStringLiteral("alice"));
        owner.setDisplayName(QStringLiteral("Alice"));
    }
    int personalDBID() const override { return 42; }
    // The interface wants a mutable pointer from a const method. The cast is allowed because owner
    // itself is not const, and the pointer is good only as long as this object lives.
    Contact* currentUser() const override { return const_cast<Contact*>(&owner); }
    QString currentUsername() const override { return QStringLiteral("alice"); }
    bool isEngineConnected() const override { return false; }
    bool isAppActiveAndChatViewVisible() const override { return true; }
    void sendSearchReqMessage(QString, int, int) override {}

    Contact owner;
};

// The application object, and the model manager over a database worker on its own thread, as
// the start-up makes them.
class DesktopEnvironment : public plugintest::ShellEnvironment<Tl::Application>
{
public:
    void SetUp() override
    {
        // Runs first, because the application object and the home folder used below come from the
        // base class.
        plugintest::ShellEnvironment<Tl::Application>::SetUp();
        ShellServices::setDockBadge(DockBadgeUtility::getInstance());
        mState = std::make_unique<SignedInState>();
        // Only a plain pointer is handed over. mState keeps the object alive, and TearDown takes
        // the pointer back before it can dangle.
        ShellServices::setStateManager(mState.get());
        const QString base = home() + QStringLiteral("/database");
        ASSERT_TRUE(QDir().mkpath(base));
        mThread = std::make_unique<QThread>();
        // Made without a parent, since Qt refuses to move an object that has one to another
        // thread.
        auto* worker = new DBManager(std::make_shared<SecUtility>(),
                                     (base + QStringLiteral("/user.sqlite")).toStdString());
        worker->moveToThread(mThread.get());
        // The worker has no other owner. Qt still runs deferred deletions in a thread that is
        // finishing, so the worker is destroyed in its own thread.
        QObject::connect(mThread.get(), &QThread::finished, worker, &QObject::deleteLater);
        mThread->start();
        // The null argument stands where the window manager would go: this program runs the model
        // manager without separate chat windows.
        ModelManager::init(worker, nullptr);
    }
    void TearDown() override
    {
        mThread->quit();
        // quit() only asks the thread's loop to end. The wait makes sure the thread is over before
        // the services are taken away and the application object goes.
        mThread->wait();
        ShellServices::setDockBadge(nullptr);
        ShellServices::setStateManager(nullptr);
        plugintest::ShellEnvironment<Tl::Application>::TearDown();
    }

private:
    // Made in SetUp: a contact needs the models' tables, which static construction may not have
    // built yet.
    std::unique_ptr<SignedInState> mState;
    // Has to be stopped before it is destroyed, as Qt aborts the program when a running QThread is
    // deleted. TearDown sees to that.
    std::unique_ptr<QThread> mThread;
};

// GoogleTest takes ownership of the environment, so nothing here deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

// The host events posted to the application object while it lives.
class PostedToApplication : public QObject
{
public:
    PostedToApplication() { QCoreApplication::instance()->installEventFilter(this); }
    ~PostedToApplication() override { QCoreApplication::instance()->removeEventFilter(this); }

    // Delivers what is posted, then hands over the events seen.
    QList<std::pair<int, QList<QVariant>>> take()
    {
        // Delivers synchronously, without an event loop, so what a test has just triggered is
        // already in the list on the next line.
        QCoreApplication::sendPostedEvents();
        // Leaves the list empty, so each call returns only what came since the last one.
        return std::exchange(mEvents, {});
    }

protected:
    bool eventFilter(QObject* aWatched, QEvent* aEvent) override
    {
        // A filter on the application object sees the events of every object in its thread, hence
        // the check of the receiver. The cast is valid only after isEvent(), and the arguments are
        // copied because the event is deleted after delivery.
        if (aWatched == QCoreApplication::instance() && Tl::Event::isEvent(aEvent))
            mEvents.append({int(aEvent->type()), static_cast<Tl::Event*>(aEvent)->args()});
        // False lets the event go on to the application, which therefore still answers it while
        // the test is watching.
        return false;
    }

private:
    QList<std::pair<int, QList<QVariant>>> mEvents;
};

class SystemTrayManagerTest : public ::testing::Test
{
protected:
    // The tray is one shared object for the whole program, but the spies are new for each test, so
    // their counts start at zero.
    void SetUp() override
    {
        tray = SystemTrayManager::getInstance();
        showApp = std::make_unique<QSignalSpy>(tray, &SystemTrayManager::showApp);
        exitApp = std::make_unique<QSignalSpy>(tray, &SystemTrayManager::exitApp);
    }
    // Checked after every test of the fixture, so no path through the menu or the icon may emit
    // either signal.
    void TearDown() override
    {
        EXPECT_EQ(showApp->size(), 0) << "declared, never emitted";
        EXPECT_EQ(exitApp->size(), 0) << "declared, never emitted";
    }
    // 0 is Show App, 1 Check for Updates and 2 Exit. An index outside the menu gives a null
    // pointer instead of failing.
    QAction* entry(int aIndex) const { return tray->menu()->actions().value(aIndex); }

    SystemTrayManager* tray = nullptr;
    std::unique_ptr<QSignalSpy> showApp;
    std::unique_ptr<QSignalSpy> exitApp;
};

TEST_F(SystemTrayManagerTest, IconMenuAndVisibility)
{
    EXPECT_EQ(tray, SystemTrayManager::getInstance());
    EXPECT_EQ(tray->parent(), nullptr);
    QStringList texts;
    for (QAction* action : tray->menu()->actions())
        texts.append(action->text());
    // Compared as a list, because entry() finds the actions by position and the order has to hold
    // as well as the texts.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Show App"), QStringLiteral("Check for Updates"),
                                  QStringLiteral("Exit")}));
    EXPECT_EQ(tray->trayIcon()->contextMenu(), tray->menu());
    EXPECT_EQ(tray->trayIcon()->toolTip(), QStringLiteral("Sendaro"));
    EXPECT_TRUE(tray->trayIcon()->isVisible());
    EXPECT_EQ(tray->trayIcon()->parent(), tray);
}

TEST_F(SystemTrayManagerTest, ShowAndActivationPostShowToTheApplication)
{
    // Has to exist before the first trigger, since it records only events delivered while it is
    // installed.
    PostedToApplication posted;
    QSignalSpy shown(qobject_cast<Tl::Application*>(QCoreApplication::instance()),
                     &Tl::Application::showMainWindowRequested);
    const QList<std::pair<int, QList<QVariant>>> oneShow{{int(Tl::Event::Show), {}}};

    entry(0)->trigger();
    EXPECT_EQ(posted.take(), oneShow) << "Show App";
    struct Case
    {
        QSystemTrayIcon::ActivationReason reason;
        bool shows;
    };
    for (const Case& c : {Case{QSystemTrayIcon::Trigger, true}, Case{QSystemTrayIcon::DoubleClick, true},
                          Case{QSystemTrayIcon::Context, false}, Case{QSystemTrayIcon::MiddleClick, false},
                          Case{QSystemTrayIcon::Unknown, false}}) {
        // Emits the icon's own signal in place of a user's click, which the offscreen platform
        // cannot supply.
        emit tray->trayIcon()->activated(c.reason);
        // take() empties the list in each round, so a Show left from one reason cannot count for
        // the next.
        EXPECT_EQ(posted.take(), c.shows ? oneShow : decltype(oneShow)()) << c.reason;
    }
    // The host application answers Show by asking for the main window.
    EXPECT_EQ(shown.size(), 3);
}

TEST_F(SystemTrayManagerTest, CheckForUpdatesEmitsOncePerTrigger)
{
    QSignalSpy updates(tray, &SystemTrayManager::checkUpdates);
    PostedToApplication posted;
    entry(1)->trigger();
    EXPECT_EQ(updates.size(), 1);
    entry(1)->trigger();
    EXPECT_EQ(updates.size(), 2);
    // The update check is reported by the signal alone; no host event goes to the application for
    // it.
    EXPECT_TRUE(posted.take().isEmpty());
}

TEST_F(SystemTrayManagerTest, ExitQuitsTheEventLoop)
{
    // A zero timer fires only once exec() is running. Triggered directly at this point, the quit
    // would find no loop to end.
    QTimer::singleShot(0, entry(2), &QAction::trigger);
    // Should Exit not quit, the loop ends with another code.
    QTimer::singleShot(30000, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

// The clipboard takes ownership of the data, so callers pass a new object and never delete it.
void putOnClipboard(QMimeData* aData)
{
    QGuiApplication::clipboard()->setMimeData(aData, QClipboard::Clipboard);
}

// A file that cannot be opened gives the same empty result as an empty one. Comparing with content
// that is not empty therefore fails in both cases.
QByteArray readFile(const QString& aPath)
{
    QFile file(aPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QByteArray
    pdfBytes("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");

// The sides differ and the one green pixel lies off the centre, so an image that was mirrored,
// turned or cropped would not compare equal.
QImage testImage()
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 60));
    image.setPixelColor(1, 2, QColor(0, 255, 0));
    return image;
}

TEST(ClipboardHelperTest, WhatThePastedDataIs)
{
    // make is a function and not a finished object because the clipboard takes over, and later
    // deletes, whatever it is given.
    struct Case
    {
        const char* what;
        std::function<QMimeData*()> make;
        bool hasFileUrl;
        bool hasClipboardFile;
        const char* savedSuffix; // null: nothing saved
    };
    const Case cases[] = {
        {"file URLs with text",
         [] {
             // Once file URLs are present, the data does not count as a clipboard file and nothing
             // is saved: the files already exist on disk.
             auto* data = new QMimeData;
             data->setUrls({QUrl::fromLocalFile(QStringLiteral("/home/ada/report.pdf"))});
             data->setText(QStringLiteral("/home/ada/report.pdf"));
             return data;
         },
         true, false, nullptr},
        {"an image",
         [] {
             auto* data = new QMimeData;
             data->setImageData(testImage());
             return data;
         },
         false, true, ".png"},
        {"PDF data",
         [] {
             auto* data = new QMimeData;
             data->setData(QStringLiteral("application/pdf"), pdfBytes);
             return data;
         },
         false, true, ".pdf"},
        {"PDF data under the vendor's type",
         [] {
             auto* data = new QMimeData;
             data->setData(QStringLiteral("com.adobe.pdf"), pdfBytes);
             return data;
         },
         false, true, ".pdf"},
        {"empty PDF data",
         [] {
             // The type is offered but holds no bytes. hasClipboardFile() goes by the type and
             // says true, while saving goes by the content and returns an empty path.
             auto* data = new QMimeData;
             data->setData(QStringLiteral("application/pdf"), QByteArray());
             return data;
         },
         false, true, nullptr},
        {"plain text",
         [] {
             auto* data = new QMimeData;
             data->setText(QStringLiteral("hello"));
             return data;
         },
         false, false, nullptr},
        {"nothing", [] { return new QMimeData; }, false, false, nullptr},
    };
    ClipboardHelper helper;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No earlier paste holds this millisecond's name.
        QDir(ClipboardHelper::pastedFilesFolder()).removeRecursively();
        putOnClipboard(c.make());
        EXPECT_EQ(helper.hasFileUrl(), c.hasFileUrl);
        EXPECT_EQ(helper.hasClipboardFile(), c.hasClipboardFile);
        // The two clock readings enclose the save, so the stamp in the file name has to lie
        // between them, both ends included.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const QString path = helper.saveClipboardFileToTemp();
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        if (!c.savedSuffix) {
            EXPECT_EQ(path, QString());
            continue;
        }
        ASSERT_FALSE(path.isEmpty());
        const QFileInfo file(path);
        EXPECT_EQ(file.absolutePath(), ClipboardHelper::pastedFilesFolder());
        EXPECT_TRUE(path.endsWith(QString::fromLatin1(c.savedSuffix)));
        const QString prefix =
            QString::fromLatin1(std::string(c.savedSuffix) == ".png" ? "pasted_image_" : "pasted_document_");
        ASSERT_TRUE(file.fileName().startsWith(prefix)) << file.fileName().toStdString();
        bool numeric = false;
        // For "pasted_image_123.png" the base name is "pasted_image_123", and what follows the 13
        // characters of the prefix is "123". The flag is needed because toLongLong() returns 0 for
        // text that is no number.
        const qint64 stamp = file.completeBaseName().mid(prefix.size()).toLongLong(&numeric);
        EXPECT_TRUE(numeric);
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, after);
        if (std::string(c.savedSuffix) == ".pdf") {
            EXPECT_EQ(readFile(path), pdfBytes);
        } else {
            QImageReader reader(path);
            EXPECT_EQ(reader.format(), QByteArray("png"));
            const QImage read = reader.read();
            // Comparing images takes the pixel format into account, and the PNG reader may choose
            // another one, so both sides are brought to RGB32 first.
            EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32), testImage());
            EXPECT_FALSE(read.colorSpace().isValid()) << "saved without a colour profile";
        }
    }
}

TEST(ClipboardHelperTest, PastedFilesGoToAPrivateFolderAndNeverOverwrite)
{
    ClipboardHelper helper;
    const QString folder = ClipboardHelper::pastedFilesFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.startsWith(QDir::tempPath() + QLatin1Char('/')));
    struct stat info
    {
    };
    // lstat() does not follow links, so a link to a directory would show up as a link and fail the
    // next check.
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());

    // Names already taken for the coming stamps are left alone; the first free stamp is used.
    const qint64 first = QDateTime::currentMSecsSinceEpoch();
    // Reserves the names of the next 60 milliseconds, so that a save made soon afterwards is
    // likely to meet a taken one.
    constexpr int taken = 60;
    for (int i = 0; i < taken; ++i) {
        QFile existing(folder + QStringLiteral("/pasted_document_") + QString::number(first + i) +
                       QStringLiteral(".pdf"));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("someone else's");
    }
    auto* data = new QMimeData;
    data->setData(QStringLiteral("application/pdf"), pdfBytes);
    putOnClipboard(data);
    // Read before the save, to decide below whether the resulting name can be predicted.
    const qint64 called = QDateTime::currentMSecsSinceEpoch();
    const QString path = helper.saveClipboardFileToTemp();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(readFile(path), pdfBytes);
    // All the reserved files must keep their content, whichever name the save ended up with.
    for (int i = 0; i < taken; ++i) {
        EXPECT_EQ(readFile(folder + QStringLiteral("/pasted_document_") + QString::number(first + i) +
                           QStringLiteral(".pdf")),
                  QByteArray("someone else's"));
    }
    // With first at 1000 the names 1000 to 1059 are taken, so a call at 1020 has to move on to
    // 1060. If writing the files took longer than 60 milliseconds, the save met no taken name and
    // the exact one is not checked.
    if (called < first + taken) {
        EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("pasted_document_") +
                                                  QString::number(first + taken) + QStringLiteral(".pdf"));
    }
    EXPECT_TRUE(QFile::exists(path)) << "pasted files stay";
}

TEST(ClipboardHelperTest, AFolderThatIsNotSafelyOursIsRefused)
{
    ClipboardHelper helper;
    const QString folder = ClipboardHelper::pastedFilesFolder();
    ASSERT_FALSE(folder.isEmpty());
    // pastedFilesFolder() has just created the folder; it has to go so that the link can take its
    // path.
    QDir(folder).removeRecursively();
    auto* data = new QMimeData;
    data->setData(QStringLiteral("application/pdf"), pdfBytes);
    putOnClipboard(data);

    // A link placed where the folder would be: nothing is written through it.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
    // A refusal shows as an empty path, and the save passes it on as an empty path of its own.
    EXPECT_EQ(ClipboardHelper::pastedFilesFolder(), QString());
    EXPECT_EQ(helper.saveClipboardFileToTemp(), QString());
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    // Removes the link itself; the directory it points to stays.
    QFile::remove(folder);

    // Only root may give a folder to another user, so this part is left out for ordinary accounts.
    if (::geteuid() == 0) {
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        EXPECT_EQ(ClipboardHelper::pastedFilesFolder(), QString()) << "another user's folder";
        QDir().rmdir(folder);
    }

    // A folder of ours with loose modes is made private again.
    ASSERT_TRUE(QDir().mkdir(folder));
    // Owner rights plus read and enter for others, 0705 in octal. Since the folder is our own, it
    // is not refused but brought back to 0700.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                      QFileDevice::ReadOther | QFileDevice::ExeOther);
    EXPECT_EQ(ClipboardHelper::pastedFilesFolder(), folder);
    // Qt keeps each class of rights in its own hex digit. The mask retains user, group and others
    // and drops the separate owner digit, so any right left to group or others would break the
    // equality.
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0777,
              QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

TEST(ClipboardHelperTest, TextsAndCopiedMessages)
{
    ClipboardHelper helper;
    EXPECT_TRUE(helper.copyText(QStringLiteral("copied text")));
    EXPECT_EQ(helper.getText(), QStringLiteral("copied text"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copied text"));

    auto messages = std::make_shared<TObjectList<TObject*>>();
    // Both messages come from contact 7 and go to user 42, one minute apart, with the tags "tag-1"
    // and "tag-2".
    for (int sn : {1, 2}) {
        auto* record = new TSQLite_Msg;
        record->peer_id = 7;
        record->src_id = 7;
        record->dst_id = 42;
        record->sn = sn;
        record->tag = "tag-" + std::to_string(sn);
        record->msg = sn == 1 ? "good morning" : "see you";
        record->time_send = "2026-03-04 10:1" + std::to_string(sn) + ":00.000";
        messages->Add(record);
    }
    // The name given here is the one expected in front of the text when several messages are
    // copied.
    ModelManagerTestAccess::addChat(*ModelManager::getInstance(), 7, QStringLiteral("Bob"));
    ModelManagerTestAccess::openList(*ModelManager::getInstance(), 7, messages);

    // A single message is copied as its bare text, without the sender's name.
    helper.copyMessagesInsideTheClipboard({QStringLiteral("tag-1")}, 7);
    EXPECT_EQ(helper.getText(), QStringLiteral("good morning"));
    // The tags are passed newest first on purpose: the copied text has to follow the order of the
    // conversation, not that of the request.
    helper.copyMessagesInsideTheClipboard({QStringLiteral("tag-2"), QStringLiteral("tag-1")}, 7);
    const QString both = helper.getText();
    EXPECT_LT(both.indexOf(QStringLiteral(": good morning")), both.indexOf(QStringLiteral(": see you")))
        << both.toStdString();
    // Completes the comparison above, which a missing "good morning" would pass, as -1 is less
    // than any position found.
    EXPECT_NE(both.indexOf(QStringLiteral("Bob: good morning")), -1) << both.toStdString();

    plugintest::LogCapture log;
    helper.copyMessagesInsideTheClipboard({QStringLiteral("tag-1")}, 8);
    // A chat without a message list does not leave the earlier text in place; the clipboard text
    // ends up empty.
    EXPECT_EQ(helper.getText(), QString());
    EXPECT_TRUE(log.contains("ModelManager::getMessagesClipped - MessageList not found for chat 8"))
        << log.all();
}

TEST(DockBadgeUtilityTest, LogsTheUnreadTotal)
{
    ModelManager* manager = ModelManager::getInstance();
    plugintest::LogCapture log;
    // Emits the model manager's signal directly. The badge set up by the environment reacts to it,
    // so no unread messages are needed.
    emit manager->globalUnreadCounterChanged(5);
    // A count and not a mere search, so a signal connected twice would fail here.
    EXPECT_EQ(log.count("attempting to set badge count to 5"), 1) << log.all();
    EXPECT_TRUE(log.contains("trace DockBadgeUtility::setBadgeCountImpl")) << log.all();
    emit manager->globalUnreadCounterChanged(12);
    EXPECT_EQ(log.count("attempting to set badge count to 12"), 1);
    manager->clearData();
    // At least one, since clearing the data may report the zero total more than once.
    EXPECT_GE(log.count("attempting to set badge count to 0"), 1) << log.all();
}

TEST(FlavorTest, ConstantsFromQml)
{
    qmlRegisterSingletonType<Flavor>("velkora.flvrConsts", 1, 0, "FlvrConsts", [](QQmlEngine*, QJSEngine*) {
        // By default the engine owns the object a singleton provider returns and deletes it with
        // itself. This one is shared by the whole program and has to outlive the engine.
        QJSEngine::setObjectOwnership(Flavor::getInstance(), QJSEngine::CppOwnership);
        return static_cast<QObject*>(Flavor::getInstance());
    });
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml\nimport velkora.flvrConsts 1.0\n"
                      "QtObject { property string appID: FlvrConsts.appID;"
                      " property string chatAppName: FlvrConsts.chatAppName;"
                      " property string orgName: FlvrConsts.orgName;"
                      " property string icon1: FlvrConsts.loginMinorIcon_1;"
                      " property string icon2: FlvrConsts.loginMinorIcon_2 }",
                      QUrl());
    // create() hands the object to the caller. Declared after the engine, it is destroyed before
    // it.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("appID").toString(), QString()) << "the deployment's; none in this build";
    EXPECT_EQ(object->property("chatAppName").toString(), QStringLiteral("Sendaro"));
    EXPECT_EQ(object->property("orgName").toString(), QStringLiteral("Orlanti"));
    EXPECT_EQ(object->property("icon1").toString(), QStringLiteral("qrc:/FlavorAssets/icons/sendaro.svg"));
    EXPECT_EQ(object->property("icon2").toString(), object->property("icon1").toString());
    EXPECT_EQ(Flavor::getInstance(), Flavor::getInstance());
    for (const char* name : {"appID", "chatAppName", "orgName", "loginMinorIcon_1", "loginMinorIcon_2"}) {
        // A name that is not a property gives index -1 and so an invalid property, for which
        // isConstant() is false; a renamed constant therefore fails here too.
        const QMetaProperty property =
            Flavor::staticMetaObject.property(Flavor::staticMetaObject.indexOfProperty(name));
        EXPECT_TRUE(property.isConstant()) << name;
    }
}

} // namespace
