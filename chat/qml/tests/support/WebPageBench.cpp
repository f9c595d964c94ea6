/*
 * Feeds link previews from a local web peer. Starting it brings up the peer and then installs a
 * factory that makes fetchers with test limits; after that, pages are added as routes and the
 * peer's request log tells which were fetched.
 */
#include "WebPageBench.h"

#include "TlsFixture.h"
#include "WebPeer.h"

#include "managers/ShellServices.h"
#include "services/WebMetadataFetcher.h"

#include <QJsonObject>

#include <cstdio>
#include <exception>

WebPageBench::WebPageBench(QObject* aParent) : QObject(aParent) {}

WebPageBench::~WebPageBench()
{
    // The factory is global state that outlives this object, so it is replaced by an empty one.
    ShellServices::setWebMetadataFetcherFactory({});
}

bool WebPageBench::start()
{
    webpeer::Options options;
    // The peer's HTTPS listener needs a certificate; the pages go over its plain listener.
    options.certificateFile = tlsfixture::file("server_cert.pem");
    options.keyFile = tlsfixture::file("server_key.pem");
    try {
        mPeer = std::make_unique<webpeer::WebPeer>(options);
    } catch (const std::exception& aError) {
        std::fprintf(stderr, "no web peer: %s\n", aError.what());
        return false;
    }
    // Reached only once the peer runs, so a failed start leaves the factory as it was.
    ShellServices::setWebMetadataFetcherFactory(
        [] { return std::make_unique<WebMetadataFetcher>(WebMetadataFetcher::testLimits(), nullptr); });
    return true;
}

QString WebPageBench::servePage(const QString& aPath, const QString& aHtml, int aBytesPerSecond)
{
    if (!mPeer)
        return QString();
    QJsonObject route{{QStringLiteral("body"), aHtml},
                      {QStringLiteral("headers"),
                       QJsonObject{{QStringLiteral("Content-Type"), QStringLiteral("text/html")}}}};
    // Without a positive value the route has no rate entry at all.
    if (aBytesPerSecond > 0)
        route.insert(QStringLiteral("rate"), aBytesPerSecond);
    mPeer->route(QStringLiteral("GET"), aPath, route);
    return mPeer->httpUrl(aPath);
}

QStringList WebPageBench::requestedTargets() const
{
    QStringList targets;
    if (!mPeer)
        return targets;
    for (const webpeer::Request& request : mPeer->requests())
        targets.append(QString::fromStdString(request.target));
    return targets;
}
