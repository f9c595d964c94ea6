#pragma once
// Drives the plug-in's windows from outside, for scripted runs: a Unix socket that takes one
// command a line and answers each with one line, "ok" (with a JSON value for what it reads) or
// "error <reason>". Events go through Qt's test functions to the windows the plug-in's QML
// engine made; nothing else of the plug-in is reached.
//
// An object OBJ is named by its objectName, or by a path of names separated by "/" (each found
// beneath the one before); a visible item is preferred to a hidden one of the same name. "@N"
// in a path is the delegate of the list view before it at model row N (when laid out).
//
//   type OBJ TEXT                  focus OBJ and type TEXT (the rest of the line)
//   key OBJ SEQUENCE               focus OBJ and press a key sequence ("Return", "Ctrl+F")
//   click OBJ [right]              click the middle of OBJ
//   click-row LIST ROLE VALUE [right]
//                                  click the row of the list view LIST whose model role ROLE
//                                  reads VALUE (the list brought to it first)
//   click-text TEXT                click the visible item whose text is TEXT (a menu entry)
//   drop OBJ FILE                  drop the file FILE (the rest of the line) on the middle of
//                                  OBJ, as a file dragged from a file manager; answers whether
//                                  the drop was taken
//   wait OBJ PROPERTY VALUE SECONDS
//                                  answer once OBJ's PROPERTY reads VALUE (at most SECONDS)
//   get OBJ PROPERTY               the property's value
//   rows LIST ROLE...              the list model's rows, each the values of the roles
//   screenshot NAME                the main window as NAME (a plain file name, ".png" added
//                                  when missing), 0600 beside the socket
//   quit                           answers, then quits the application
//
// A line that does not read, names what is not there or is longer than 64 KiB is answered with
// an error and changes nothing. The socket is made 0600 in a folder that must be the user's own
// and closed to others; a peer of another user is refused.
//
// Threading: main thread only. Commands of one connection run in order; a wait holds the ones
// after it.
#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QStringList>

class QLocalSocket;
class QQmlEngine;
class QAbstractItemModel;
class QQuickItem;

class Automation : public QObject
{
    Q_OBJECT

public:
    // aMainWindow is the window screenshots are taken of; its engine's windows are driven.
    Automation(QQuickWindow* aMainWindow, QObject* aParent = nullptr);
    ~Automation() override;

    // Listens on aPath; false, with the reason, when the folder is not private or the socket
    // cannot be made.
    bool listen(const QString& aPath, QString* aError);

    struct Answer
    {
        bool ok = false;
        QString text; // the reason of an error, the JSON value of an ok (may be empty)
        bool quit = false;
        // A wait not yet met: checked again until the deadline.
        bool pending = false;
    };
    // Runs one command line (exposed for the tests).
    Answer run(const QString& aLine);

signals:
    // A quit command was answered.
    void quitRequested();

private:
    // Deleted later, so that a command under way (typing runs the event loop) outlives its end.
    struct Client : public QObject
    {
        QPointer<QLocalSocket> socket;
        QByteArray buffer;
        bool waiting = false;
        bool running = false;
        bool discarding = false; // the rest of a line that was too long
        QString waitLine;
        qint64 deadline = 0;
    };

    void onNewConnection();
    void onReadyRead(Client* aClient);
    void pump(Client* aClient);
    void reply(Client* aClient, const Answer& aAnswer);
    QList<QQuickWindow*> windows() const;
    QQuickItem* find(const QString& aPath, QString* aError) const;
    // The list item at aPath and the item model it shows; null (and aError) when either is missing.
    QAbstractItemModel* listModel(const QString& aPath, QQuickItem** aList, QString* aError) const;
    // An item, or any other object (a pop-up) of that name.
    QObject* findObject(const QString& aPath, QString* aError) const;
    Answer waitStep(const QString& aLine, bool aFinal);

    QPointer<QQuickWindow> mMainWindow;
    QQmlEngine* mEngine = nullptr;
    QLocalServer mServer;
    QString mFolder;
    QList<Client*> mClients;
    mutable QPointer<QObject> mLastFound;
};
