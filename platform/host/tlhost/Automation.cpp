/*
 * Drives a running Qt Quick application over a local socket: clients send one command a line and
 * are answered with "ok" or "error" lines. Connections of other users are dropped; for the rest,
 * onReadyRead collects bytes, pump cuts them into lines, run carries a line out and reply writes
 * the answer. Objects are named by paths of object names that find resolves, and clicks and keys
 * are sent through Qt's test functions. A wait is answered later: pump keeps its line and a timer
 * repeats waitStep until the value matches or the deadline passes. listen comes first, since it
 * also sets the folder that screenshots go to.
 */
#include "Automation.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeySequence>
#include <QLocalSocket>
#include <QMimeData>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QtTest/QTest>

#include <algorithm>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Counts the bytes before the newline: a line of exactly 65536 bytes still runs, a longer one is
// refused.
constexpr qsizetype MaxLineBytes = 64 * 1024;
// A wait notices a change up to about this much late, and can overrun its deadline by about as
// much.
constexpr int WaitPollMs = 50;

Automation::Answer failure(const QString& aReason)
{
    return {false, aReason, false, false};
}

// Without an argument the answer is a bare "ok". An undefined value marks that case, because a
// JSON null is a real result and is printed as "null".
Automation::Answer success(const QJsonValue& aValue = QJsonValue(QJsonValue::Undefined))
{
    if (aValue.isUndefined())
        return {true, QString(), false, false};
    // A bare JSON value: the one element of an array, without the brackets.
    const QByteArray text = QJsonDocument(QJsonArray{aValue}).toJson(QJsonDocument::Compact);
    // For example true is written as [true], six bytes, and mid(1, 4) leaves true.
    return {true, QString::fromUtf8(text.mid(1, text.size() - 2)), false, false};
}

// The value as a command compares it: truth values as "true"/"false", lists joined by ",".
QString valueText(const QVariant& aValue)
{
    // Must come before the conversion below: Qt also calls a string list convertible to a string,
    // but that gives text only for a list of one element.
    if (aValue.typeId() == QMetaType::QStringList)
        return aValue.toStringList().join(QLatin1Char(','));
    if (aValue.canConvert<QString>())
        return aValue.toString();
    // A value with no text form compares as the empty string.
    return QString();
}

// Turns a property or model value into JSON for an answer.
QJsonValue jsonOf(const QVariant& aValue)
{
    // An object has no JSON form, so its objectName stands for it; a null object pointer goes on
    // to the conversion below.
    if (aValue.canConvert<QObject*>() && aValue.value<QObject*>())
        return QJsonValue(aValue.value<QObject*>()->objectName());
    const QJsonValue value = QJsonValue::fromVariant(aValue);
    // A value that is set but has no JSON form would look like null, so its text is given instead.
    // A null left after this was null in the variant too.
    if (value.isNull() && aValue.isValid() && !aValue.isNull())
        return QJsonValue(valueText(aValue));
    return value;
}

// An item's isVisible() already takes its ancestors into account, but not whether the window
// itself is shown, hence the second check.
bool isShown(const QQuickItem* aItem)
{
    return aItem && aItem->isVisible() && aItem->window() && aItem->window()->isVisible();
}

// The words of a line; the rest after the first aLeading words kept whole in *aRest.
QStringList words(const QString& aLine, int aLeading = -1, QString* aRest = nullptr)
{
    // With aLeading at -1 the whole line is split. With aLeading at 1, "type box two  words"
    // returns "type" and leaves "box two  words" in *aRest, inner and trailing spaces kept.
    QStringList out;
    qsizetype at = 0;
    const qsizetype size = aLine.size();
    while (at < size) {
        while (at < size && aLine.at(at).isSpace())
            ++at;
        if (at >= size)
            break;
        // Tested only after the spaces are skipped, so the rest starts at its first visible
        // character.
        if (aLeading >= 0 && out.size() == aLeading) {
            if (aRest)
                *aRest = aLine.mid(at);
            return out;
        }
        const qsizetype start = at;
        while (at < size && !aLine.at(at).isSpace())
            ++at;
        out << aLine.mid(start, at - start);
    }
    // Reached when nothing follows the leading words: the rest is then empty, not left at what the
    // caller had in it.
    if (aRest)
        aRest->clear();
    return out;
}

// Gives null for a missing list and also for a view whose model is something else, such as a
// number or a script array.
QAbstractItemModel* modelOf(QObject* aList)
{
    return aList ? qvariant_cast<QAbstractItemModel*>(aList->property("model")) : nullptr;
}

// The number of aModel's role aRole, or -1 (and aError) when the model of aList has none.
int roleOf(const QAbstractItemModel& aModel, const QString& aList, const QString& aRole, QString* aError)
{
    const int role = aModel.roleNames().key(aRole.toUtf8(), -1);
    if (role < 0)
        *aError = QStringLiteral("the model of %1 has no role %2").arg(aList, aRole);
    return role;
}

// Asks the kernel for the user at the other end of the connection; a failed query counts as
// another user.
bool ownedBySelf(int aDescriptor)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(aDescriptor, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
}

} // namespace

// The window's engine is kept to recognise the application's other windows. Without a main window
// it stays null, and windows() then finds none.
Automation::Automation(QQuickWindow* aMainWindow, QObject* aParent)
    : QObject(aParent), mMainWindow(aMainWindow), mEngine(aMainWindow ? qmlEngine(aMainWindow) : nullptr)
{
    connect(&mServer, &QLocalServer::newConnection, this, &Automation::onNewConnection);
}

Automation::~Automation()
{
    // Read before close(), which clears the server's name.
    const QString path = mServer.fullServerName();
    for (Client* client : std::as_const(mClients)) {
        if (client->socket) {
            // Deleting a connected socket can emit disconnected, whose handler would change
            // mClients during this loop and release the client a second time.
            client->socket->disconnect(this);
            delete client->socket.data();
        }
        delete client;
    }
    mClients.clear();
    mServer.close();
    if (!path.isEmpty())
        QFile::remove(path);
}

// Starts the server at aPath, or returns false with the reason in *aError. The folder must be the
// user's own with no rights for group or others: mode 0700 passes, while 0750 leaves 050 after the
// mask and is refused.
bool Automation::listen(const QString& aPath, QString* aError)
{
    const QFileInfo socket(aPath);
    mFolder = socket.absolutePath();
    struct stat folder = {};
    // lstat does not follow a symbolic link, so a link in place of the folder fails the directory
    // test.
    if (::lstat(QFile::encodeName(mFolder).constData(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
        folder.st_uid != ::getuid() || (folder.st_mode & 077) != 0) {
        *aError = QStringLiteral("the automation socket's folder %1 is not a folder of the user's own closed to "
                                 "others")
                      .arg(mFolder);
        return false;
    }
    struct stat existing = {};
    if (::lstat(QFile::encodeName(socket.absoluteFilePath()).constData(), &existing) == 0) {
        // Only a socket may be replaced. An ordinary file at the path is left alone and reported,
        // so a mistyped path deletes nothing.
        if (!S_ISSOCK(existing.st_mode)) {
            *aError = QStringLiteral("%1 exists and is not a socket").arg(socket.absoluteFilePath());
            return false;
        }
        // A socket file left by an earlier run would otherwise make listen() fail because the
        // address is in use.
        QLocalServer::removeServer(socket.absoluteFilePath());
    }
    if (!mServer.listen(socket.absoluteFilePath())) {
        *aError = mServer.errorString();
        return false;
    }
    // The file exists only once the server listens, so its mode is set afterwards; if that fails,
    // the server is closed again.
    if (::chmod(QFile::encodeName(socket.absoluteFilePath()).constData(), 0600) != 0) {
        *aError = QStringLiteral("the automation socket's mode cannot be set");
        mServer.close();
        return false;
    }
    return true;
}

void Automation::onNewConnection()
{
    // One signal may stand for several connections, so the queue is emptied.
    while (QLocalSocket* socket = mServer.nextPendingConnection()) {
        if (!ownedBySelf(static_cast<int>(socket->socketDescriptor()))) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The client record lives from here until its socket disconnects or this object is
        // destroyed. Both lambdas hold the bare pointer, so it must not be freed elsewhere.
        auto* client = new Client;
        client->socket = socket;
        mClients << client;
        connect(socket, &QLocalSocket::readyRead, this, [this, client] { onReadyRead(client); });
        // Deletion is deferred because the signal can come while pump or reply still has this
        // client in use further up the stack.
        connect(socket, &QLocalSocket::disconnected, this, [this, client] {
            mClients.removeOne(client);
            if (client->socket)
                client->socket->deleteLater();
            client->deleteLater();
        });
    }
}

// Bytes are stored even while a command runs or waits; pump decides whether they may be acted on
// yet.
void Automation::onReadyRead(Client* aClient)
{
    if (!aClient->socket)
        return;
    aClient->buffer += aClient->socket->readAll();
    pump(aClient);
}

// Runs the complete lines in the buffer in order, stopping at a wait, a quit or an unfinished
// line. The flags belong to one client, so a wait of one does not hold up the others.
void Automation::pump(Client* aClient)
{
    // Typing runs the event loop (Qt's test functions process events): lines that arrive then
    // wait for the one under way.
    if (aClient->waiting || aClient->running)
        return;
    while (aClient->socket && !aClient->waiting) {
        const qsizetype end = aClient->buffer.indexOf('\n');
        if (end < 0) {
            // Without this check a client that sends no newline would make the buffer grow without
            // limit. The bytes so far are dropped, and discarding makes the tail up to the next
            // newline be skipped too.
            if (aClient->buffer.size() > MaxLineBytes) {
                aClient->buffer.clear();
                aClient->discarding = true;
                reply(aClient, failure(QStringLiteral("line longer than 64 KiB")));
            }
            return;
        }
        const QByteArray raw = aClient->buffer.left(end);
        aClient->buffer.remove(0, end + 1);
        // This is the tail of a line already answered with an error; running it would treat half a
        // line as a command.
        if (aClient->discarding) {
            aClient->discarding = false;
            continue;
        }
        // An overlong line can also arrive together with its newline, which the check above does
        // not see.
        if (raw.size() > MaxLineBytes) {
            reply(aClient, failure(QStringLiteral("line longer than 64 KiB")));
            continue;
        }
        QString line = QString::fromUtf8(raw);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Set around run alone: a nested onReadyRead then only adds to the buffer, and this loop
        // takes the new lines once run returns.
        aClient->running = true;
        const Answer answer = run(line);
        aClient->running = false;
        if (answer.pending) {
            aClient->waiting = true;
            aClient->waitLine = line;
            // For a pending answer the text carries the time limit in milliseconds, not something
            // to send.
            aClient->deadline = QDateTime::currentMSecsSinceEpoch() + answer.text.toLongLong();
            // As a child of the client the timer is destroyed along with it.
            auto* timer = new QTimer(aClient);
            timer->setInterval(WaitPollMs);
            connect(timer, &QTimer::timeout, this, [this, timer, aClient] {
                if (!aClient->socket || !mClients.contains(aClient)) {
                    timer->stop();
                    return;
                }
                // Decided before the check, so the value is tested once more at or after the
                // deadline before a timeout is reported.
                const bool final = QDateTime::currentMSecsSinceEpoch() >= aClient->deadline;
                const Answer step = waitStep(aClient->waitLine, final);
                if (step.pending)
                    return;
                timer->deleteLater();
                aClient->waiting = false;
                reply(aClient, step);
                // Takes up the lines that arrived during the wait.
                pump(aClient);
            });
            timer->start();
            return;
        }
        reply(aClient, answer);
        // The answer is written and flushed before the signal, as the application may end in
        // response to it. Lines still in the buffer are not run.
        if (answer.quit) {
            if (aClient->socket)
                aClient->socket->flush();
            emit quitRequested();
            return;
        }
    }
}

// Writes one answer, such as "ok 3" or "error empty line". Newlines in the text become spaces,
// because a newline ends the answer for the client.
void Automation::reply(Client* aClient, const Answer& aAnswer)
{
    if (!aClient->socket)
        return;
    QString line = aAnswer.ok ? QStringLiteral("ok") : QStringLiteral("error");
    if (!aAnswer.text.isEmpty())
        line += QLatin1Char(' ') + QString(aAnswer.text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    aClient->socket->write(line.toUtf8() + '\n');
    aClient->socket->flush();
}

// Lists the main window and the other top-level windows of the same QML engine. The order matters
// to find and click-text, which prefer earlier windows.
QList<QQuickWindow*> Automation::windows() const
{
    QList<QQuickWindow*> found;
    if (mMainWindow)
        found << mMainWindow.data();
    for (QWindow* candidate : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(candidate);
        if (quick && quick != mMainWindow && mEngine && qmlEngine(quick) == mEngine)
            found << quick;
    }
    // Shown windows first.
    std::stable_partition(found.begin(), found.end(), [](QQuickWindow* w) { return w->isVisible(); });
    return found;
}

// Resolves aPath to an item and returns the item model in its "model" property. On failure it
// returns null with *aError set; aList may be null when only the model is needed.
QAbstractItemModel* Automation::listModel(const QString& aPath, QQuickItem** aList, QString* aError) const
{
    QQuickItem* list = find(aPath, aError);
    if (!list)
        return nullptr;
    QAbstractItemModel* model = modelOf(list);
    if (!model) {
        *aError = QStringLiteral("%1 shows no item model").arg(aPath);
        return nullptr;
    }
    if (aList)
        *aList = list;
    return model;
}

// Walks aPath name by name, narrowing the search to the object found last: "panel/list/@2" is row
// 2 of the list inside panel. It returns null both when nothing matches and when the match is not
// an item; mLastFound tells the two apart for findObject.
QQuickItem* Automation::find(const QString& aPath, QString* aError) const
{
    QObject* object = nullptr;
    // Cleared first, so that a failed search does not leave the previous search's object for
    // findObject.
    mLastFound = nullptr;
    QStringList names = aPath.split(QLatin1Char('/'));
    QList<QObject*> roots;
    for (QQuickWindow* window : windows()) {
        QQuickItem* top = window->contentItem();
        while (top && top->parentItem())
            top = top->parentItem();
        if (top)
            roots << top;
    }
    // The first name may be a window's own.
    for (QQuickWindow* window : windows())
        if (!names.first().isEmpty() && window->objectName() == names.first()) {
            // The search starts at the topmost ancestor of the content item, so it also covers
            // what lies beside the content item.
            QQuickItem* top = window->contentItem();
            while (top && top->parentItem())
                top = top->parentItem();
            // A path of a window's name alone ends here: a window is not an item, but findObject
            // can still return it.
            if (names.size() == 1) {
                mLastFound = window;
                *aError = QStringLiteral("%1 is not an item").arg(aPath);
                return nullptr;
            }
            roots = {top};
            names.removeFirst();
            break;
        }
    for (const QString& name : names) {
        if (name.isEmpty()) {
            *aError = QStringLiteral("empty name in %1").arg(aPath);
            return nullptr;
        }
        // "@N": the delegate of the list view before it at model row N.
        if (name.startsWith(QLatin1Char('@'))) {
            bool number = false;
            const int row = name.mid(1).toInt(&number);
            QQuickItem* rowItem = nullptr;
            // A row needs exactly one object before it, and that object must have itemAtIndex. The
            // view gives null for a row it has no delegate for, so a row scrolled far away must be
            // brought into view first.
            if (!number || row < 0 || roots.size() != 1 ||
                !QMetaObject::invokeMethod(roots.first(), "itemAtIndex", Q_RETURN_ARG(QQuickItem*, rowItem),
                                           Q_ARG(int, row)) ||
                !rowItem) {
                *aError = QStringLiteral("no row %1 laid out in %2").arg(name, aPath);
                return nullptr;
            }
            object = rowItem;
            roots = {object};
            continue;
        }
        // Breadth first over the visual children and the object children, a shown item first.
        QObject* shown = nullptr;
        // The first match that is hidden or not an item, used only if the whole search finds no
        // shown one.
        QObject* any = nullptr;
        // An item is often both a visual child and an object child, so it can be queued twice.
        QSet<QObject*> seen;
        QList<QObject*> queue = roots;
        while (!queue.isEmpty() && !shown) {
            QObject* node = queue.takeFirst();
            if (seen.contains(node))
                continue;
            seen.insert(node);
            // The starting objects do not match themselves, so "a/a" means an "a" inside another
            // "a".
            if (!roots.contains(node) && node->objectName() == name) {
                auto* item = qobject_cast<QQuickItem*>(node);
                if (item && isShown(item))
                    shown = node;
                else if (!any)
                    any = node;
            }
            if (auto* item = qobject_cast<QQuickItem*>(node))
                for (QQuickItem* child : item->childItems())
                    queue << child;
            for (QObject* child : node->children())
                queue << child;
        }
        object = shown ? shown : any;
        if (!object) {
            *aError = QStringLiteral("no object %1").arg(aPath);
            return nullptr;
        }
        // The match becomes the only starting point for the next name; other objects of the same
        // name are not tried if that name is missing below it.
        roots = {object};
    }
    mLastFound = object;
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item)
        *aError = QStringLiteral("%1 is not an item").arg(aPath);
    return item;
}

// Like find, but also accepts windows and other objects that are not items, for commands that only
// read properties. *aError is set only when nothing was found.
QObject* Automation::findObject(const QString& aPath, QString* aError) const
{
    QString itemError;
    if (QQuickItem* item = find(aPath, &itemError))
        return item;
    if (mLastFound)
        return mLastFound;
    *aError = itemError;
    return nullptr;
}

namespace {

void activate(QQuickWindow* aWindow)
{
    if (aWindow && !aWindow->isActive())
        aWindow->requestActivate();
}

// Clicks the middle of the item, for an item of 100 by 40 the point (50, 20) mapped into the
// window. Returns false, without clicking, for an item that is hidden or has no area.
bool clickItem(QQuickItem* aItem, bool aRight)
{
    QQuickWindow* window = aItem->window();
    if (!window || !isShown(aItem) || aItem->width() <= 0 || aItem->height() <= 0)
        return false;
    activate(window);
    const QPointF middle = aItem->mapToScene(QPointF(aItem->width() / 2, aItem->height() / 2));
    QTest::mouseClick(window, aRight ? Qt::RightButton : Qt::LeftButton, Qt::NoModifier, middle.toPoint());
    return true;
}

// Key events go to the window's focus item, so type and key call this before sending them.
bool focusItem(QQuickItem* aItem)
{
    if (!isShown(aItem))
        return false;
    activate(aItem->window());
    aItem->forceActiveFocus(Qt::OtherFocusReason);
    return true;
}

void typeText(QQuickWindow* aWindow, const QString& aText)
{
    // Guarded, because a key may close the window and destroy it while the rest is still to be
    // typed.
    QPointer<QQuickWindow> window = aWindow;
    for (qsizetype i = 0; i < aText.size() && window; ++i) {
        // One key event per character, a surrogate pair together.
        qsizetype length = aText.at(i).isHighSurrogate() && i + 1 < aText.size() ? 2 : 1;
        const QString character = aText.mid(i, length);
        // Together with the loop's ++i this steps over both halves of a surrogate pair.
        i += length - 1;
        const char32_t code = character.toUcs4().value(0);
        Qt::Key key = Qt::Key_unknown;
        // Qt's codes for these keys equal the upper-case ASCII codes: "a" is 0x61, and its upper
        // case 0x41 is Key_A. Other characters except the space are sent with an unknown key and
        // their text.
        if (code < 0x80 && QChar(code).isLetterOrNumber())
            key = static_cast<Qt::Key>(QChar(code).toUpper().unicode());
        else if (code == ' ')
            key = Qt::Key_Space;
        QTest::sendKeyEvent(QTest::Click, window.data(), key, character, Qt::NoModifier);
    }
}

} // namespace

// Carries out one line and returns its answer without writing to the socket. Arguments are checked
// before anything is touched, and quit and wait are only marked in the answer for pump to act on.
Automation::Answer Automation::run(const QString& aLine)
{
    QString rest;
    const QStringList head = words(aLine, 1, &rest);
    if (head.isEmpty())
        return failure(QStringLiteral("empty line"));
    const QString command = head.first();
    QString error;

    if (command == QLatin1String("type")) {
        QString text;
        // The text is kept whole, so spaces inside and after it are typed as well.
        const QStringList args = words(rest, 1, &text);
        if (args.size() != 1 || text.isEmpty())
            return failure(QStringLiteral("usage: type OBJ TEXT"));
        QQuickItem* item = find(args[0], &error);
        if (!item)
            return failure(error);
        if (!focusItem(item))
            return failure(QStringLiteral("%1 is not shown").arg(args[0]));
        typeText(item->window(), text);
        return success();
    }
    if (command == QLatin1String("key")) {
        const QStringList args = words(rest);
        if (args.size() != 2)
            return failure(QStringLiteral("usage: key OBJ SEQUENCE"));
        const QKeySequence sequence = QKeySequence::fromString(args[1]);
        if (sequence.isEmpty() || sequence[0].key() == Qt::Key_unknown)
            return failure(QStringLiteral("not a key sequence: %1").arg(args[1]));
        QQuickItem* item = find(args[0], &error);
        if (!item)
            return failure(error);
        if (!focusItem(item))
            return failure(QStringLiteral("%1 is not shown").arg(args[0]));
        QTest::keySequence(item->window(), sequence);
        return success();
    }
    if (command == QLatin1String("click")) {
        const QStringList args = words(rest);
        if (args.isEmpty() || args.size() > 2 || (args.size() == 2 && args[1] != QLatin1String("right")))
            return failure(QStringLiteral("usage: click OBJ [right]"));
        QQuickItem* item = find(args[0], &error);
        if (!item)
            return failure(error);
        if (!clickItem(item, args.size() == 2))
            return failure(QStringLiteral("%1 is not shown").arg(args[0]));
        return success();
    }
    if (command == QLatin1String("click-row")) {
        QStringList args = words(rest);
        // "right" is an option only after a complete LIST ROLE VALUE: in "click-row list name
        // right" it is the value looked for.
        const bool right = args.size() > 3 && args.last() == QLatin1String("right");
        if (right)
            args.removeLast();
        if (args.size() < 3)
            return failure(QStringLiteral("usage: click-row LIST ROLE VALUE [right]"));
        // The words are joined by single spaces, so a value holding two spaces in a row cannot be
        // matched.
        const QString value = args.mid(2).join(QLatin1Char(' '));
        QQuickItem* list = nullptr;
        QAbstractItemModel* model = listModel(args[0], &list, &error);
        if (!model)
            return failure(error);
        const int role = roleOf(*model, args[0], args[1], &error);
        if (role < 0)
            return failure(error);
        int row = -1;
        // Stops at the first matching row; only the model's top-level rows and column 0 are
        // searched.
        for (int r = 0; r < model->rowCount() && row < 0; ++r)
            if (valueText(model->data(model->index(r, 0), role)) == value)
                row = r;
        if (row < 0)
            return failure(QStringLiteral("no row of %1 with %2 %3").arg(args[0], args[1], value));
        constexpr int Contain = 4; // ListView.Contain
        QQuickItem* rowItem = nullptr;
        // The view is scrolled first, because it keeps delegates only for rows in or near its
        // visible part.
        if (!QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, Contain)) ||
            !QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, rowItem), Q_ARG(int, row)) ||
            !rowItem)
            return failure(QStringLiteral("the row %1 of %2 is not laid out").arg(row).arg(args[0]));
        if (!clickItem(rowItem, right))
            return failure(QStringLiteral("the row %1 of %2 is not shown").arg(row).arg(args[0]));
        return success();
    }
    if (command == QLatin1String("drop")) {
        QString file;
        const QStringList args = words(rest, 1, &file);
        if (args.size() != 1 || file.isEmpty())
            return failure(QStringLiteral("usage: drop OBJ FILE"));
        QQuickItem* item = find(args[0], &error);
        if (!item)
            return failure(error);
        QQuickWindow* window = item->window();
        if (!isShown(item) || !window)
            return failure(QStringLiteral("%1 is not shown").arg(args[0]));
        if (!QFileInfo(file).isFile())
            return failure(QStringLiteral("%1 is no file").arg(file));
        activate(window);
        const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath())});
        // A drop is delivered to the target that took the drag on entering, so the enter and move
        // events must come before it. sendEvent returns after delivery, so the data can live on
        // the stack.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &drop);
        // A refused drop is not an error: the answer is "ok false".
        return success(QJsonValue(drop.isAccepted()));
    }
    if (command == QLatin1String("click-text")) {
        if (rest.isEmpty())
            return failure(QStringLiteral("usage: click-text TEXT"));
        // The rest of a line keeps its trailing spaces, which would spoil the exact comparison.
        const QString text = rest.trimmed();
        // The top-most shown item with that text: the one added last (a menu opened over the rest).
        QQuickItem* target = nullptr;
        for (QQuickWindow* window : windows()) {
            if (!window->isVisible())
                continue;
            QQuickItem* top = window->contentItem();
            while (top && top->parentItem())
                top = top->parentItem();
            // The children are pushed in reverse, so they are popped in their own order, parents
            // before children. A later match replaces an earlier one; a hidden node is skipped
            // with all below it.
            QList<QQuickItem*> stack{top};
            while (!stack.isEmpty()) {
                QQuickItem* node = stack.takeLast();
                if (!node || !node->isVisible())
                    continue;
                const QVariant shown = node->property("text");
                if (shown.isValid() && shown.toString() == text && node->isEnabled() && node->width() > 0)
                    target = node;
                const auto children = node->childItems();
                for (auto it = children.rbegin(); it != children.rend(); ++it)
                    stack << *it;
            }
            // Windows are not mixed: the first one with a match decides.
            if (target)
                break;
        }
        if (!target)
            return failure(QStringLiteral("no shown item with the text %1").arg(text));
        clickItem(target, false);
        return success();
    }
    if (command == QLatin1String("wait")) {
        const QStringList args = words(rest);
        bool number = false;
        const double seconds = args.isEmpty() ? 0 : args.last().toDouble(&number);
        if (args.size() < 4 || !number || seconds <= 0 || seconds > 600)
            return failure(QStringLiteral("usage: wait OBJ PROPERTY VALUE SECONDS (at most 600)"));
        // Checked at once, so a condition already met, or a property that does not exist, is
        // answered without a timer.
        const Answer first = waitStep(aLine, false);
        if (!first.pending)
            return first;
        Answer pending;
        pending.pending = true;
        // Sent to pump as text: 2.5 seconds becomes "2500".
        pending.text = QString::number(static_cast<qint64>(seconds * 1000));
        return pending;
    }
    if (command == QLatin1String("get")) {
        const QStringList args = words(rest);
        if (args.size() != 2)
            return failure(QStringLiteral("usage: get OBJ PROPERTY"));
        QObject* object = findObject(args[0], &error);
        if (!object)
            return failure(error);
        const QVariant value = object->property(args[1].toUtf8().constData());
        if (!value.isValid())
            return failure(QStringLiteral("%1 has no property %2").arg(args[0], args[1]));
        return success(jsonOf(value));
    }
    if (command == QLatin1String("rows")) {
        const QStringList args = words(rest);
        if (args.size() < 2)
            return failure(QStringLiteral("usage: rows LIST ROLE..."));
        QAbstractItemModel* model = listModel(args[0], nullptr, &error);
        if (!model)
            return failure(error);
        // The roles are resolved before the rows are read, so one unknown role fails the whole
        // command. The answer holds one inner array a row, as in [["a",1],["b",2]].
        QList<int> roles;
        for (const QString& name : args.mid(1)) {
            const int role = roleOf(*model, args[0], name, &error);
            if (role < 0)
                return failure(error);
            roles << role;
        }
        QJsonArray rows;
        for (int r = 0; r < model->rowCount(); ++r) {
            QJsonArray row;
            for (int role : roles)
                row << jsonOf(model->data(model->index(r, 0), role));
            rows << row;
        }
        return success(rows);
    }
    if (command == QLatin1String("screenshot")) {
        const QStringList args = words(rest);
        // The name has no slash and cannot start with a dot, so the picture lands directly in
        // mFolder.
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,99}$"));
        if (args.size() != 1 || !plain.match(args[0]).hasMatch())
            return failure(QStringLiteral("usage: screenshot NAME (letters, digits, \".\", \"_\", \"-\")"));
        if (!mMainWindow)
            return failure(QStringLiteral("no window"));
        QString name = args[0];
        if (!name.endsWith(QLatin1String(".png")))
            name += QLatin1String(".png");
        const QImage picture = mMainWindow->grabWindow();
        // QSaveFile writes to a temporary file that commit() renames, so a failure midway leaves
        // an earlier picture of that name as it was. The mode is set before the picture is
        // written.
        QSaveFile file(QDir(mFolder).filePath(name));
        if (picture.isNull() || !file.open(QIODevice::WriteOnly) ||
            !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || !picture.save(&file, "PNG") ||
            !file.commit())
            return failure(picture.isNull() ? QStringLiteral("the window gave no picture") : file.errorString());
        return success(QJsonValue(QDir(mFolder).filePath(name)));
    }
    if (command == QLatin1String("quit")) {
        if (!rest.isEmpty())
            return failure(QStringLiteral("usage: quit"));
        Answer answer = success();
        answer.quit = true;
        return answer;
    }
    return failure(QStringLiteral("unknown command %1").arg(command));
}

// Tests a wait's condition once. The object is looked up anew at each call, so one that does not
// exist yet, or was replaced meanwhile, can still meet it.
Automation::Answer Automation::waitStep(const QString& aLine, bool aFinal)
{
    QString rest;
    words(aLine, 1, &rest);
    const QStringList args = words(rest);
    // The fixed positions rely on run having checked for at least four arguments.
    const QString path = args[0];
    const QByteArray property = args[1].toUtf8();
    // Everything between the property and the seconds: for "wait box text two words 5" there are
    // five arguments, and mid(2, 2) gives "two words".
    const QString wanted = args.mid(2, args.size() - 3).join(QLatin1Char(' '));
    QString error;
    QObject* object = findObject(path, &error);
    QString now;
    if (object) {
        const QVariant value = object->property(property.constData());
        if (!value.isValid()) {
            // Not a property at all: a wait can never be met.
            return failure(QStringLiteral("%1 has no property %2").arg(path, args[1]));
        }
        now = valueText(value);
        if (now == wanted)
            return success();
    }
    if (!aFinal) {
        Answer pending;
        pending.pending = true;
        return pending;
    }
    // Reports the last value seen, or why the object could not be found.
    return failure(object ? QStringLiteral("timed out: %1 %2 is %3").arg(path, args[1], now)
                          : QStringLiteral("timed out: %1").arg(error));
}
