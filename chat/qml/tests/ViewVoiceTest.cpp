// Voice messages from the conversation view's composer with the real recorder, one case per
// process (Qt Multimedia meets the sound server once per process): each case makes its own audio
// world first (mediatest::MediaEnvironment: a PulseAudio daemon whose microphone is a sine tone, or
// no sound server at all), then the signed-in profile, the views' KELD test server, the plug-in's
// services with an engine of the case's own and the main window, signed in. The cases press the
// view's buttons as a user does and read the recorder's files with ffprobe.
#include "MediaBench.h"
#include "MediaTestSupport.h"
#include "NotificationBench.h"
#include "StateManagerKeldTestAccess.h"
#include "ViewBench.h"
#include "ViewProfile.h"
#include "ViewServer.h"

#include "host/TlApplication.h"
#include "managers/ModelManager.h"
#include "models/AudioRecorder.h"
#include "models/ChatProxyList.h"
#include "plugin/StateManagerKeld.h"
#include "plugin/TalvoroChat.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>

namespace {

using mediatest::Audio;

constexpr int kWaitMs = 30000;
constexpr int kChat = 104;
constexpr int kOtherChat = 103;
const QString kOtherTitle = QStringLiteral("Carol Cooper");

bool waitFor(const std::function<bool()>& aCondition, int aMs = kWaitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!aCondition()) {
        if (clock.elapsed() > aMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The object named aName below aRoot, through object and visual children both (the items a
// Loader or a window's content item hold are visual children only).
QObject* findNamed(QObject* aRoot, const QString& aName)
{
    if (!aRoot)
        return nullptr;
    QList<QObject*> queue{aRoot};
    while (!queue.isEmpty()) {
        QObject* object = queue.takeFirst();
        if (object != aRoot && object->objectName() == aName)
            return object;
        queue.append(object->children());
        if (auto* item = qobject_cast<QQuickItem*>(object)) {
            for (QQuickItem* child : item->childItems()) {
                if (!object->children().contains(child))
                    queue.append(child);
            }
        }
    }
    return nullptr;
}

// One process of a case: the audio world, the home with a copy of the signed-in profile, the
// host's application object, the test server, the plug-in with the case's engine, the benches and
// the main window; gone in the reverse order.
class VoiceProcess
{
public:
    explicit VoiceProcess(Audio aAudio)
        : mAudio(aAudio, [this](int& aArgc, char** aArgv) -> std::unique_ptr<QGuiApplication> {
              // The profile's folders are the standard ones, not the media tests' test mode.
              QStandardPaths::setTestModeEnabled(false);
              mHomeReady = mHome.isValid() &&
                           ViewProfile::copyBuilt(QStringLiteral("signed-in"), mHome.path()) &&
                           ViewProfile::prepare(mHome.path(), QString());
              Tl::Application::Options options;
              options.lockFolder = mHome.path() + QStringLiteral("/locks");
              return std::make_unique<Tl::Application>(aArgc, aArgv, options);
          })
    {
    }

    // Starts everything and signs in; false with the reason in aError.
    bool start(QString* aError)
    {
        if (!mAudio.ready()) {
            *aError = QStringLiteral("no audio world: ") + mAudio.error();
            return false;
        }
        if (!mHomeReady) {
            *aError = QStringLiteral("no signed-in profile (the ViewProfile fixtures build it first)");
            return false;
        }
        QCoreApplication::setOrganizationName(QStringLiteral("Talvoro"));
        QCoreApplication::setApplicationName(QStringLiteral("qml_view_voice_tests"));
        QCoreApplication::setApplicationVersion(QStringLiteral("4.12.7"));
        // The sign-in names a file storage service, so that the state makes its transfer
        // service (the fake one over memory, installed below).
        qputenv("VIEW_FILE_STORAGE", "1");
        mServer = std::make_unique<ViewServer>(viewLongChatMessages);
        mPlugin = std::make_unique<TalvoroChat>();
        mEngine = std::make_unique<QQmlEngine>();
        mPlugin->startServices();
        mPlugin->attachEngine(mEngine.get());
        QObject::connect(StateManagerKeld::getInstance(), &StateManagerKeld::connectionStatus,
                         [this](bool aUp) { mConnected = aUp; });
        mBench = std::make_unique<ViewBench>(mPlugin.get());
        mBench->setServer(mServer.get());
        mNotifications = std::make_unique<NotificationBench>();
        mNotifications->setServer(&mServer->server());
        mNotifications->setDirectory(&mServer->directory());
        mMedia = std::make_unique<MediaBench>();
        mBench->watchWarnings();
        mBench->installFakeTransfers();
        QQmlComponent component(mEngine.get(), QUrl(QStringLiteral("qrc:/qt/qml/chat/Main.qml")));
        if (component.status() != QQmlComponent::Ready) {
            *aError = component.errorString();
            return false;
        }
        mWindow.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!mWindow || !waitFor([this] { return mWindow->isVisible(); })) {
            *aError = QStringLiteral("no main window");
            return false;
        }
        mWindow->resize(1000, 700);
        mBench->startState();
        QObject* stack = findNamed(mWindow->contentItem(), QStringLiteral("mainStackLayout"));
        if (!waitFor([&] { return stack && stack->property("currentIndex").toInt() == 3; }) ||
            !waitFor([this] { return mWindow->property("isConnected").toBool(); }, 60000) ||
            !waitFor([] { return ModelManager::getInstance()->contactChats()->rowCount() == 6; }, 60000)) {
            *aError = QStringLiteral("not signed in");
            return false;
        }
        return true;
    }

    ~VoiceProcess()
    {
        // No recording outlives the case, and the link ends in order before the server goes.
        if (StateManagerKeld* state = StateManagerKeld::getInstance()) {
            state->deleteAudioRecordered();
            if (mConnected) {
                state->sendQuitMessage();
                waitFor([this] { return !mConnected; }, 20000);
            }
        }
        if (QQuickWindow* other = mBench ? mBench->topLevelWindow(kOtherTitle) : nullptr)
            other->close();
        mWindow.reset();
        mMedia.reset();
        mNotifications.reset();
        mBench.reset();
        mPlugin.reset();
        mEngine.reset();
        mServer.reset();
    }

    ViewBench& bench() { return *mBench; }
    MediaBench& media() { return *mMedia; }
    NotificationBench& notifications() { return *mNotifications; }
    QQuickWindow* window() const { return mWindow.get(); }

private:
    QTemporaryDir mHome;
    bool mHomeReady = false;
    mediatest::MediaEnvironment mAudio;
    std::unique_ptr<ViewServer> mServer;
    std::unique_ptr<TalvoroChat> mPlugin;
    std::unique_ptr<QQmlEngine> mEngine;
    std::unique_ptr<ViewBench> mBench;
    std::unique_ptr<NotificationBench> mNotifications;
    std::unique_ptr<MediaBench> mMedia;
    std::unique_ptr<QQuickWindow> mWindow;
    bool mConnected = false;
};

class VoiceCase : public ::testing::Test
{
protected:
    explicit VoiceCase(Audio aAudio) : mProcess(aAudio) {}

    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(mProcess.start(&error)) << error.toStdString();
        bench().storeMessages(kChat, {QVariantMap{{"sn", 9701}, {"text", "the question"}}});
        bench().storeMessages(kOtherChat, {QVariantMap{{"sn", 9711}, {"text", "another chat"}}});
    }

    void TearDown() override
    {
        // A warning that names a document of the module fails the case.
        const QStringList warnings = bench().takeWarnings();
        EXPECT_TRUE(warnings.isEmpty())
            << "QML warnings of the module: " << warnings.join("\n").toStdString();
    }

    ViewBench& bench() { return mProcess.bench(); }

    // The main window's conversation view.
    QQuickItem* view() const
    {
        QObject* loader = findNamed(mProcess.window()->contentItem(), QStringLiteral("rightViewLoader"));
        return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
    }
    static int mainChat()
    {
        const Contact* contact = ModelManager::getInstance()->getMainWindowChatContact();
        return contact ? contact->property("DBID").toInt() : -1;
    }
    // Opens aDbid in the main window and waits for its view and list.
    bool openInMain(int aDbid)
    {
        StateManagerKeld::getInstance()->openChat(aDbid);
        return waitFor([&] {
            QQuickItem* v = view();
            return mainChat() == aDbid && v && v->property("chatDBID").toInt() == aDbid &&
                   findNamed(findNamed(v, QStringLiteral("chatList")), QStringLiteral("list"));
        });
    }
    // The view of the chat opened in a window of its own.
    QQuickItem* openInWindow(int aDbid)
    {
        StateManagerKeld::getInstance()->openChat(aDbid, true);
        QQuickItem* v = nullptr;
        waitFor([&] {
            QQuickWindow* window = bench().topLevelWindow(kOtherTitle);
            QObject* loader =
                window ? findNamed(window->contentItem(), QStringLiteral("contentLoader")) : nullptr;
            v = loader ? loader->property("item").value<QQuickItem*>() : nullptr;
            return v && v->property("chatDBID").toInt() == aDbid;
        });
        return v;
    }
    bool closeWindow()
    {
        if (QQuickWindow* window = bench().topLevelWindow(kOtherTitle))
            window->close();
        return waitFor([this] { return bench().topLevelWindow(kOtherTitle) == nullptr; });
    }

    static QObject* in(QQuickItem* aView, const char* aName)
    {
        QObject* object = findNamed(aView, QString::fromLatin1(aName));
        EXPECT_NE(object, nullptr) << "no item " << aName;
        return object;
    }
    static bool visible(QQuickItem* aView, const char* aName)
    {
        QObject* object = in(aView, aName);
        return object && object->property("visible").toBool();
    }
    static bool blinking(QQuickItem* aView)
    {
        QObject* blink = in(aView, "blinkAnimation");
        return blink && blink->property("running").toBool();
    }
    static QString timeShown(QQuickItem* aView)
    {
        QObject* timer = in(aView, "audioTimer");
        return timer ? timer->property("text").toString() : QString();
    }
    void click(QQuickItem* aView, const char* aName)
    {
        auto* item = qobject_cast<QQuickItem*>(in(aView, aName));
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(waitFor([item] { return item->isEnabled() && item->isVisible(); }, 10000))
            << aName << " stays locked";
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre);
    }
    void clickMic(QQuickItem* aView) { click(aView, "sendOrMicBtn"); }
    bool startRecording(QQuickItem* aView)
    {
        clickMic(aView);
        return waitFor([aView] { return aView->property("isRecording").toBool(); }, 20000);
    }
    bool waitForTime(QQuickItem* aView, const QString& aText)
    {
        return waitFor([&] { return timeShown(aView) == aText; });
    }

    QStringList recordings(int aChat)
    {
        return mProcess.media().recordings(StateManagerKeld::getInstance()->personalDBID(),
                                           QStringLiteral("alice"), aChat);
    }
    // A discarded recording's file goes, also when its capture chain was replaced meanwhile.
    bool removedTo(int aChat, int aCount)
    {
        return waitFor([&] { return recordings(aChat).size() == aCount; });
    }
    QVariantList serverChats() { return mProcess.notifications().serverReceivedChats(); }

    static void armReply(QQuickItem* aView)
    {
        aView->setProperty("replyTag", QStringLiteral("tag-9701"));
        aView->setProperty("replySN", 9701);
        aView->setProperty("replyUsername", QStringLiteral("Dave Dalton"));
        aView->setProperty("replyMsg", QStringLiteral("the question"));
        aView->setProperty("visibleReplyMessage", true);
    }

    VoiceProcess mProcess;
};

class ViewVoice : public VoiceCase
{
protected:
    ViewVoice() : VoiceCase(Audio::NullSinkSineSource) {}
};

class ViewVoiceNoMicrophone : public VoiceCase
{
protected:
    ViewVoiceNoMicrophone() : VoiceCase(Audio::None) {}
};

} // namespace

TEST_F(ViewVoice, TheTimeShownIsMinutesAndSecondsUncapped)
{
    ASSERT_TRUE(openInMain(kChat));
    const struct
    {
        int seconds;
        const char* text;
    } cases[] = {{0, "00:00"},    {1, "00:01"},    {65, "01:05"},
                 {3600, "60:00"}, {4500, "75:00"}, {6000, "100:00"}};
    for (const auto& c : cases) {
        QVariant shown;
        ASSERT_TRUE(QMetaObject::invokeMethod(view(), "getTime", Q_RETURN_ARG(QVariant, shown),
                                              Q_ARG(QVariant, c.seconds)));
        EXPECT_EQ(shown.toString().toStdString(), c.text) << c.seconds << " s";
    }
}

TEST_F(ViewVoice, RecordAndSendAsAnAnswer)
{
    ASSERT_TRUE(openInMain(kChat));
    QQuickItem* v = view();
    armReply(v);
    EXPECT_FALSE(visible(v, "recordingRectangle"));
    EXPECT_FALSE(blinking(v));
    ASSERT_TRUE(startRecording(v));
    EXPECT_TRUE(visible(v, "recordingRectangle"));
    EXPECT_FALSE(visible(v, "attach"));
    EXPECT_FALSE(visible(v, "emoji"));
    EXPECT_EQ(in(v, "sendOrMicBtn")->property("iconSource").toUrl().toString().toStdString(),
              "qrc:/icons/paperplane.dark.svg");
    EXPECT_TRUE(blinking(v));
    // Every time the view shows until 00:02, in order (a second apart: none is missed), and when
    // the first second showed.
    QStringList shown{timeShown(v)};
    QElapsedTimer sinceFirstSecond;
    ASSERT_TRUE(waitFor([&] {
        if (timeShown(v) != shown.last()) {
            shown.append(timeShown(v));
            if (shown.last() == QStringLiteral("00:01"))
                sinceFirstSecond.start();
        }
        return shown.last() == QStringLiteral("00:02");
    })) << shown.join(' ').toStdString();
    EXPECT_EQ(shown,
              (QStringList{QStringLiteral("00:00"), QStringLiteral("00:01"), QStringLiteral("00:02")}));
    const qsizetype chatsBefore = serverChats().size();
    clickMic(v);
    ASSERT_TRUE(sinceFirstSecond.isValid());
    // The seconds shown begin with the first samples and tick on the GUI thread's timer, which a
    // busy machine delays; the sound recorded runs from the first samples to this stop: one second
    // before the first tick, and the time since.
    const double recordedFor = 1.0 + double(sinceFirstSecond.elapsed()) / 1000.0;
    EXPECT_FALSE(v->property("isRecording").toBool());
    EXPECT_FALSE(visible(v, "recordingRectangle"));
    EXPECT_FALSE(blinking(v));
    EXPECT_EQ(in(v, "dot")->property("color").value<QColor>(), QColor(QStringLiteral("#ff0000")));
    EXPECT_EQ(v->property("replySN").toInt(), -1);
    EXPECT_EQ(v->property("replyTag").toString(), QString());
    EXPECT_FALSE(v->property("visibleReplyMessage").toBool());

    // The file in the chat's media folder is the one sent, in place.
    ASSERT_TRUE(waitFor([&] { return recordings(kChat).size() == 1; }));
    const QString path = recordings(kChat).first();
    EXPECT_TRUE(QFileInfo(path).fileName().contains(
        QRegularExpression(QStringLiteral(R"(^Audio_\d{4}_\d\d_\d\d-\d\d_\d\d_\d\d_\d{3}\.wav$)"))))
        << path.toStdString();
    ASSERT_TRUE(waitFor([&] { return serverChats().size() > chatsBefore; }, 60000))
        << "nothing reached the server";
    const QVariantMap sent = serverChats().last().toMap();
    EXPECT_EQ(sent.value("to").toInt(), kChat);
    EXPECT_EQ(sent.value("parentSN").toInt(), 9701);
    const QVariantMap probed = mProcess.media().probe(path);
    EXPECT_EQ(probed.value("format").toString(), QStringLiteral("wav"));
    // About as long as recorded: the file holds what the capture delivered from its first samples
    // (a tenth of a second may pass before they are reported) to the stop (the last few
    // hundredths are cut). Measured at 1.94 to 2.21 s for 2.0 to 2.1 s recorded with ten cases at
    // once, and with five on one core. A sound server stalled for longer than the capture's
    // buffer loses what it did not deliver (GStreamer's source skips to the clock, the file holds
    // no gap), so such a stall fails this comparison.
    const double seconds = probed.value("duration").toDouble();
    std::cout << "recorded " << seconds << " s in a file for " << recordedFor << " s recorded, 00:02 shown"
              << std::endl;
    EXPECT_NEAR(seconds, recordedFor, 0.6);
    EXPECT_EQ(recordings(kChat).size(), 1) << "sent in place, not copied";
}

// The shown conversation has its microphone open ahead: a recording begins at the click, its first
// second shows a second later, and the file holds everything from the click to the send. A capture
// opened at the click showed 00:01 only two seconds after it and lost what was said meanwhile.
TEST_F(ViewVoice, TheRecordingHoldsWhatIsSaidFromTheClickOn)
{
    ASSERT_TRUE(openInMain(kChat));
    QQuickItem* v = view();
    // The road under test is a user who reads the chat a little before clicking the microphone:
    // the click comes once the input opened ahead for the shown conversation is past its start-up.
    AudioRecorder* recorder = StateManagerKeldTestAccess::recorder(*StateManagerKeld::getInstance());
    ASSERT_NE(recorder, nullptr);
    ASSERT_TRUE(waitFor([recorder] { return recorder->inputReady(); }, 60000))
        << "the input was not opened ahead";
    QElapsedTimer sinceClick;
    sinceClick.start();
    ASSERT_TRUE(startRecording(v));
    ASSERT_TRUE(waitForTime(v, QStringLiteral("00:02")));
    const qint64 twoSecondsShownAt = sinceClick.elapsed();
    clickMic(v);
    const double recordedFor = double(sinceClick.elapsed()) / 1000.0;
    ASSERT_TRUE(waitFor([&] { return recordings(kChat).size() == 1; }));
    const QString path = recordings(kChat).first();
    ASSERT_TRUE(
        waitFor([&] { return mProcess.media().probe(path).value("duration").toDouble() > 0; }, 60000));
    const double seconds = mProcess.media().probe(path).value("duration").toDouble();
    std::cout << "recorded " << seconds << " s for " << recordedFor << " s from the click, 00:02 shown after "
              << twoSecondsShownAt << " ms" << std::endl;
    EXPECT_NEAR(seconds, recordedFor, 0.6);
}

TEST_F(ViewVoice, DiscardKeepsTheReplyAndRemovesTheFile)
{
    ASSERT_TRUE(openInMain(kChat));
    QQuickItem* v = view();
    const qsizetype before = recordings(kChat).size();
    armReply(v);
    ASSERT_TRUE(startRecording(v));
    ASSERT_TRUE(waitForTime(v, QStringLiteral("00:01")));
    ASSERT_TRUE(waitFor([&] { return recordings(kChat).size() == before + 1; }));
    const qsizetype chatsBefore = serverChats().size();
    click(v, "deleteAudio");
    EXPECT_FALSE(v->property("isRecording").toBool());
    EXPECT_FALSE(blinking(v));
    EXPECT_EQ(v->property("replySN").toInt(), 9701);
    EXPECT_TRUE(v->property("visibleReplyMessage").toBool());
    EXPECT_TRUE(removedTo(kChat, int(before))) << "the discarded file stays";
    EXPECT_EQ(serverChats().size(), chatsBefore);
}

TEST_F(ViewVoice, ASecondViewIsRefusedWhileOneRecords)
{
    // The window first: a chat opened in a window of its own closes the main window's.
    QQuickItem* recording = openInWindow(kOtherChat);
    ASSERT_NE(recording, nullptr) << "no window";
    ASSERT_TRUE(startRecording(recording));
    ASSERT_TRUE(openInMain(kChat));
    QQuickItem* v = view();
    const qsizetype ownBefore = recordings(kChat).size();
    const QString refusal = QStringLiteral("A recording is running, chat %1 cannot start one").arg(kChat);
    const int refused = bench().logCount(refusal);
    clickMic(v);
    EXPECT_TRUE(waitFor([&] { return bench().logCount(refusal) == refused + 1; }, 10000));
    EXPECT_FALSE(v->property("isRecording").toBool());
    EXPECT_FALSE(visible(v, "recordingRectangle"));
    EXPECT_TRUE(visible(v, "attach"));
    EXPECT_TRUE(recording->property("isRecording").toBool());
    // The running one counts on in its own view and is sent from there.
    ASSERT_TRUE(waitForTime(recording, QStringLiteral("00:02")));
    const qsizetype before = recordings(kOtherChat).size();
    const qsizetype chatsBefore = serverChats().size();
    clickMic(recording);
    EXPECT_FALSE(recording->property("isRecording").toBool());
    ASSERT_TRUE(waitFor([&] { return serverChats().size() > chatsBefore; }, 60000))
        << "nothing reached the server";
    EXPECT_EQ(serverChats().last().toMap().value("to").toInt(), kOtherChat);
    EXPECT_EQ(recordings(kOtherChat).size(), before);
    EXPECT_EQ(recordings(kChat).size(), ownBefore) << "nothing recorded for the refused chat";
    EXPECT_TRUE(closeWindow());
}

TEST_F(ViewVoice, AChatSwitchDiscardsTheRecording)
{
    ASSERT_TRUE(openInMain(kChat));
    const qsizetype before = recordings(kChat).size();
    ASSERT_TRUE(startRecording(view()));
    ASSERT_TRUE(waitForTime(view(), QStringLiteral("00:01")));
    ASSERT_TRUE(waitFor([&] { return recordings(kChat).size() == before + 1; }));
    ASSERT_TRUE(openInMain(kOtherChat));
    EXPECT_FALSE(view()->property("isRecording").toBool());
    EXPECT_FALSE(visible(view(), "recordingRectangle"));
    EXPECT_TRUE(removedTo(kChat, int(before))) << "the discarded file stays";
}

TEST_F(ViewVoice, AClosedWindowDiscardsItsRecording)
{
    QQuickItem* other = openInWindow(kOtherChat);
    ASSERT_NE(other, nullptr) << "no window";
    const qsizetype before = recordings(kOtherChat).size();
    ASSERT_TRUE(startRecording(other));
    ASSERT_TRUE(waitForTime(other, QStringLiteral("00:01")));
    ASSERT_TRUE(waitFor([&] { return recordings(kOtherChat).size() == before + 1; }));
    ASSERT_TRUE(closeWindow());
    EXPECT_TRUE(removedTo(kOtherChat, int(before))) << "the discarded file stays";
}

TEST_F(ViewVoiceNoMicrophone, TheMicrophoneButtonDoesNothingVisible)
{
    ASSERT_TRUE(openInMain(kChat));
    QQuickItem* v = view();
    QObject* mic = in(v, "sendOrMicBtn");
    ASSERT_NE(mic, nullptr);
    const QUrl micIcon = mic->property("iconSource").toUrl();
    const int starts = bench().logCount(QStringLiteral("Start recording"));
    clickMic(v);
    EXPECT_TRUE(
        waitFor([&] { return bench().logCount(QStringLiteral("Start recording")) == starts + 1; }, 10000));
    EXPECT_FALSE(v->property("isRecording").toBool());
    EXPECT_FALSE(visible(v, "recordingRectangle"));
    EXPECT_FALSE(blinking(v));
    EXPECT_TRUE(visible(v, "attach"));
    EXPECT_TRUE(visible(v, "emoji"));
    EXPECT_EQ(timeShown(v), QStringLiteral("00:00"));
    EXPECT_EQ(mic->property("iconSource").toUrl(), micIcon);
    EXPECT_TRUE(recordings(kChat).isEmpty());
}
