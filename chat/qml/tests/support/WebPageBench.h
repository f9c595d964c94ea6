#pragma once
// The context object "webBench" of the views' QML tests: the pages that link previews are fetched
// from. With VIEW_WEB_PREVIEWS=1 the program installs the network services' real fetcher, under
// its test limits (loopback allowed), before the model manager is made, and starts the loopback
// web peer; a case serves pages on it and reads which of them were asked for. Without it the
// bench serves nothing.
//
// Threading: GUI thread only; the peer answers in a process of its own.
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace webpeer {
class WebPeer;
}

class WebPageBench : public QObject
{
    Q_OBJECT

public:
    explicit WebPageBench(QObject* aParent = nullptr);
    ~WebPageBench() override;

    // Installs the real fetcher's factory and starts the peer; before the plug-in's services
    // start. False with a message on standard error when the peer does not start.
    bool start();

    // Answers GET aPath with the HTML page aHtml from now on, at aBytesPerSecond when it is above
    // 0 (a page that takes its time); the page's address (plain HTTP on 127.0.0.1), empty without
    // a peer.
    Q_INVOKABLE QString servePage(const QString& aPath, const QString& aHtml, int aBytesPerSecond = 0);
    // The targets of the requests the peer received, in arrival order.
    Q_INVOKABLE QStringList requestedTargets() const;

private:
    std::unique_ptr<webpeer::WebPeer> mPeer;
};
