// The automation socket of the host stand-in over a small window of its own (offscreen): the
// socket's mode and folder, each command on a field, a button, a list and a menu, a wait met
// later and one that times out, screenshots, and lines that do not read, each answered with an
// error and changing nothing.
#include "Automation.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The scene reports what reached it through the window's own properties, which the tests read
// directly. Sizes matter: the list is 60 high with rows of 25, so row 2 (50 to 75) is cut off and
// row 3 (75 to 100) starts outside the view. A right click both counts and opens the menu.
const char* const kWindow = R"(
import QtQuick
import QtQuick.Controls.Basic
Window {
    id: window
    objectName: "window"
    width: 400; height: 400
    visible: true
    property int returns: 0
    property int clicks: 0
    property int rightClicks: 0
    property string rowClicked: ""
    property string menuChosen: ""
    property string later: "no"
    property string dropped: ""
    Column {
        objectName: "column"
        TextField {
            id: field
            objectName: "field"
            width: 200
            Keys.onReturnPressed: window.returns++
        }
        Rectangle {
            objectName: "button"
            width: 100; height: 30
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onClicked: mouse => {
                    if (mouse.button === Qt.RightButton) { window.rightClicks++; menu.popup() }
                    else window.clicks++
                }
            }
        }
        Rectangle {
            objectName: "dropTarget"
            width: 100; height: 30
            DropArea {
                anchors.fill: parent
                onDropped: drop => { window.dropped = drop.urls.map(u => String(u)).join(","); drop.accept(Qt.CopyAction) }
            }
        }
        Rectangle {
            objectName: "hidden"
            visible: false
            width: 10; height: 10
        }
        ListView {
            objectName: "list"
            width: 200; height: 60
            clip: true
            model: ListModel {
                ListElement { name: "Alpha"; dbid: 1 }
                ListElement { name: "Beta"; dbid: 2 }
                ListElement { name: "Gamma Delta"; dbid: 3 }
                ListElement { name: "Epsilon"; dbid: 4 }
            }
            delegate: Rectangle {
                required property string name
                property string shown: name
                width: 200; height: 25
                MouseArea { anchors.fill: parent; onClicked: window.rowClicked = parent.name }
            }
        }
    }
    Menu {
        id: menu
        objectName: "menu"
        MenuItem { text: "Reply"; onTriggered: window.menuChosen = "Reply" }
        MenuItem { text: "Copy"; onTriggered: window.menuChosen = "Copy" }
    }
    Timer { interval: 300; running: true; onTriggered: window.later = "yes" }
}
)";

// Each test gets a fresh window, socket and connection, so counters start at zero and no command
// leaks from one test into another.
class AutomationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The mode is set outright because listen() refuses a folder that others can enter, as the
        // first test shows with 0755.
        ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0700), 0);
        QQmlComponent component(&engine);
        component.setData(kWindow, QUrl(QStringLiteral("file:automation.qml")));
        // The cast gives null both when the QML fails to load and when its root is not a window;
        // the assertion then prints the component's errors.
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        automation = std::make_unique<Automation>(window.get());
        socketPath = folder.filePath(QStringLiteral("automation.sock"));
        QString error;
        ASSERT_TRUE(automation->listen(socketPath, &error)) << error.toStdString();
        // A Unix socket connects as soon as the listener's backlog takes it, so this can succeed
        // before the event loop has run to accept the client.
        client.connectToServer(socketPath);
        ASSERT_TRUE(client.waitForConnected(5000));
    }

    // Sends one line and waits, running the event loop, for its one answer line.
    QString ask(const QByteArray& aLine, int aTimeoutMs = 10000)
    {
        client.write(aLine + '\n');
        client.flush();
        QElapsedTimer waited;
        waited.start();
        // The window and the automation live in this process, so blocking on the client alone
        // would starve them: each turn runs the event loop, then gives the client up to 10 ms to
        // receive.
        while (!client.canReadLine() && waited.elapsed() < aTimeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            client.waitForReadyRead(10);
        }
        return client.canReadLine() ? QString::fromUtf8(client.readLine()).trimmed() : QStringLiteral("<none>");
    }

    // A misspelt name gives an invalid variant, which reads as 0 or an empty text, so a check for
    // an untouched value would pass with it.
    QVariant prop(const char* aName) const { return window->property(aName); }
    QString fieldText() const
    {
        // Walks the item tree breadth first, without using the automation's own lookup, so a typed
        // text is confirmed independently of the code under test.
        QList<QQuickItem*> items{window->contentItem()};
        while (!items.isEmpty()) {
            QQuickItem* item = items.takeFirst();
            if (item->objectName() == QLatin1String("field"))
                return item->property("text").toString();
            items << item->childItems();
        }
        // Differs from an empty text, so a field that cannot be found is not mistaken for one left
        // empty.
        return QStringLiteral("<no field>");
    }

    // Members are destroyed in reverse order, and that order matters: the client goes first, then
    // the automation before the window it was given, the window before its engine, and the folder
    // last.
    QTemporaryDir folder;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<Automation> automation;
    QString socketPath;
    QLocalSocket client;
};

TEST_F(AutomationTest, TheSocketIsTheUsersAloneInAPrivateFolder)
{
    struct stat made = {};
    ASSERT_EQ(::stat(QFile::encodeName(socketPath).constData(), &made), 0);
    EXPECT_TRUE(S_ISSOCK(made.st_mode));
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group or others.
    EXPECT_EQ(made.st_mode & 0777, 0600u);

    // A folder open to others, and a path that is not a socket, are refused.
    QDir(folder.path()).mkdir(QStringLiteral("open"));
    ::chmod(QFile::encodeName(folder.filePath(QStringLiteral("open"))).constData(), 0755);
    QFile plain(folder.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Each path fails for one reason only: the first is an unused name in a 0755 folder, the
    // second an existing plain file in the private folder.
    for (const QString& path : {folder.filePath(QStringLiteral("open/a.sock")), plain.fileName()}) {
        Automation other(window.get());
        QString error;
        EXPECT_FALSE(other.listen(path, &error)) << path.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    // A listener that cleared its path before binding would have deleted the file; the refusal
    // must leave it in place.
    EXPECT_TRUE(QFileInfo(plain.fileName()).isFile());
}

// The steps share one window and build on each other: the right click opens the menu that
// click-text uses, and the single Return key is what the timed-out wait counts on.
TEST_F(AutomationTest, CommandsDriveTheWindow)
{
    EXPECT_EQ(ask("type field héllo שלום"), "ok");
    EXPECT_EQ(fieldText(), QStringLiteral("héllo שלום"));
    // The target may be a path of object names, here the field inside the column.
    EXPECT_EQ(ask("key column/field Return"), "ok");
    EXPECT_EQ(prop("returns").toInt(), 1);
    EXPECT_EQ(ask("get field text"), QStringLiteral("ok \"héllo שלום\""));
    EXPECT_EQ(ask("get window returns"), "ok 1");

    EXPECT_EQ(ask("click button"), "ok");
    EXPECT_EQ(prop("clicks").toInt(), 1);

    // The value holds a space, so everything after the role name has to be taken as one value.
    EXPECT_EQ(ask("click-row list name Gamma Delta"), "ok");
    EXPECT_EQ(prop("rowClicked").toString(), "Gamma Delta");
    // A row outside the list's view is brought to it first.
    EXPECT_EQ(ask("click-row list dbid 4"), "ok");
    EXPECT_EQ(prop("rowClicked").toString(), "Epsilon");
    const QString rows = ask("rows list name dbid");
    ASSERT_TRUE(rows.startsWith(QLatin1String("ok "))) << rows.toStdString();
    const QJsonArray table = QJsonDocument::fromJson(rows.mid(3).toUtf8()).array();
    // All four model rows are expected although the view is too short to show them; each row is an
    // array in the order the roles were asked for.
    ASSERT_EQ(table.size(), 4);
    EXPECT_EQ(table[2].toArray()[0].toString(), "Gamma Delta");
    EXPECT_EQ(table[2].toArray()[1].toInt(), 3);
    // The index counts from zero, so @3 is the fourth row.
    EXPECT_EQ(ask("get list/@3 shown"), "ok \"Epsilon\"");

    EXPECT_EQ(ask("click button right"), "ok");
    EXPECT_EQ(prop("rightClicks").toInt(), 1);
    // The popup opens over time, so its entry is clicked only once the menu reports itself opened.
    EXPECT_EQ(ask("wait menu opened true 5"), "ok");
    EXPECT_EQ(ask("click-text Reply"), "ok");
    EXPECT_EQ(prop("menuChosen").toString(), "Reply");

    // A file dropped as from a file manager: the drop area gets its URL.
    const QString dropped = folder.filePath(QStringLiteral("a picture.png"));
    // The file has to exist, since dropping a missing path is an error; the space in its name
    // checks that the path is not split.
    QFile droppedFile(dropped);
    ASSERT_TRUE(droppedFile.open(QIODevice::WriteOnly));
    droppedFile.close();
    EXPECT_EQ(ask(("drop dropTarget " + dropped).toUtf8()), "ok true");
    EXPECT_EQ(prop("dropped").toString(), QUrl::fromLocalFile(dropped).toString());

    EXPECT_EQ(ask("wait window later yes 10"), "ok");
    // Only one Return was sent, so returns stays at 1, never reaches 7, and the wait must run into
    // its limit.
    const QString timedOut = ask("wait window returns 7 0.3");
    EXPECT_TRUE(timedOut.startsWith(QLatin1String("error timed out"))) << timedOut.toStdString();

    const QString shot = ask("screenshot signed-in");
    EXPECT_TRUE(shot.startsWith(QLatin1String("ok "))) << shot.toStdString();
    // The picture lands in the socket's folder, under the given name with .png added.
    const QFileInfo picture(folder.filePath(QStringLiteral("signed-in.png")));
    ASSERT_TRUE(picture.exists());
    EXPECT_EQ(picture.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    bool quit = false;
    QObject::connect(automation.get(), &Automation::quitRequested, [&quit] { quit = true; });
    EXPECT_EQ(ask("quit"), "ok");
    EXPECT_TRUE(quit);
}

TEST_F(AutomationTest, ALineThatDoesNotReadIsAnsweredWithAnErrorAndChangesNothing)
{
    // The lines cover missing and surplus arguments, unknown or hidden targets, bad numbers and
    // indexes, and file names that would leave the folder. The last is a single line of 71680
    // bytes.
    const QByteArray lines[] = {
        "",
        "bogus field",
        "type",
        "type field",
        "type nothing text",
        "type hidden text",
        "key field",
        "key field NoSuchKey",
        "key field Return extra",
        "click",
        "click button left",
        "click nothing",
        "click hidden",
        "click-row list",
        "click-row list nosuchrole 1",
        "click-row list name Omega",
        "click-row button name Alpha",
        "click-text",
        "click-text Nowhere",
        "drop",
        "drop dropTarget",
        "drop dropTarget /no/such/file",
        "drop nothing /etc/hostname",
        "drop hidden /etc/hostname",
        "wait window returns 1",
        "wait window returns 1 soon",
        "wait window returns 1 0",
        "wait window nosuchproperty 1 1",
        "get window",
        "get window nosuchproperty",
        "rows list",
        "rows list nosuchrole",
        "get list/@9 shown",
        "get list/@x shown",
        "get @0 shown",
        "screenshot",
        "screenshot ../escape",
        "screenshot /tmp/escape",
        "screenshot .hidden",
        "screenshot a b",
        "quit now",
        QByteArray(70 * 1024, 'x'),
    };
    bool quit = false;
    QObject::connect(automation.get(), &Automation::quitRequested, [&quit] { quit = true; });
    for (const QByteArray& line : lines) {
        // Names the failing line in the report, cut to 60 bytes so that the huge one does not
        // flood it.
        SCOPED_TRACE(line.left(60).toStdString());
        const QString answer = ask(line);
        EXPECT_TRUE(answer.startsWith(QLatin1String("error "))) << answer.toStdString();
    }
    EXPECT_EQ(fieldText(), QString());
    EXPECT_EQ(prop("returns").toInt(), 0);
    EXPECT_EQ(prop("clicks").toInt(), 0);
    EXPECT_EQ(prop("rowClicked").toString(), QString());
    EXPECT_FALSE(quit);
    // The one entry is the socket itself, which QDir lists only with the System filter; Hidden
    // would reveal a stray .hidden.png.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1)
        << QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/escape.png")));
    // The connection still answers.
    EXPECT_EQ(ask("get window clicks"), "ok 0");
}

} // namespace

int main(int argc, char** argv)
{
    // Built before googletest reads the arguments, so Qt first takes out its own, such as
    // -platform; it also outlives every window the tests create.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
