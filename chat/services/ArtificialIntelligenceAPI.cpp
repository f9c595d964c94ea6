#include "services/ArtificialIntelligenceAPI.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

ArtificialIntelligenceAPI::ArtificialIntelligenceAPI(QObject* parent)
    : QObject(parent), mNetwork(new QNetworkAccessManager(this)), mInactivity(new QTimer(this))
{
    mInactivity->setSingleShot(true);
    connect(mInactivity, &QTimer::timeout, this, [this] {
        if (mCurrentReply) {
            mTimedOut = true;
            mCurrentReply->abort();
        }
    });
}

ArtificialIntelligenceAPI::~ArtificialIntelligenceAPI()
{
    if (mCurrentReply) {
        mCurrentReply->disconnect(this);
        mCurrentReply->abort();
        mCurrentReply->deleteLater();
    }
}

void ArtificialIntelligenceAPI::setInactivityTimeout(int aMilliseconds)
{
    mInactivityTimeoutMs = aMilliseconds;
}

void ArtificialIntelligenceAPI::sendPrompt(const QString& endpoint, const QString& token,
                                           const QString& prompt)
{
    QNetworkRequest request(QUrl(endpoint, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", QByteArray("Bearer ") + token.toUtf8());
    // A redirect may not carry the token to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    QJsonObject message;
    message.insert(QStringLiteral("role"), QStringLiteral("user"));
    message.insert(QStringLiteral("content"), prompt);
    QJsonObject body;
    body.insert(QStringLiteral("model"), QStringLiteral("gpt-4o-mini"));
    body.insert(QStringLiteral("messages"), QJsonArray{message});

    // Only the latest request is answered: the earlier one is stopped without a signal, so its
    // answer cannot be reported under the chat of the new one.
    if (mCurrentReply) {
        QNetworkReply* earlier = mCurrentReply;
        earlier->disconnect(this);
        earlier->abort();
        earlier->deleteLater();
    }
    mTimedOut = false;
    QNetworkReply* reply = mNetwork->post(request, QJsonDocument(body).toJson(QJsonDocument::Indented));
    mCurrentReply = reply;
    connect(reply, &QNetworkReply::finished, this, &ArtificialIntelligenceAPI::onModelReply);
    const auto restart = [this] { mInactivity->start(mInactivityTimeoutMs); };
    connect(reply, &QNetworkReply::readyRead, this, restart);
    connect(reply, &QNetworkReply::uploadProgress, this, restart);
    connect(reply, &QNetworkReply::downloadProgress, this, restart);
    restart();
}

void ArtificialIntelligenceAPI::onModelReply()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    if (reply != mCurrentReply)
        return;
    mCurrentReply = nullptr;
    mInactivity->stop();
    if (mTimedOut) {
        mTimedOut = false;
        emit llmError(
            QStringLiteral("No data for %1 s: the request was given up").arg(mInactivityTimeoutMs / 1000.0));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        emit llmError(status > 0 ? QStringLiteral("HTTP %1: %2").arg(status).arg(reply->errorString())
                                 : reply->errorString());
        return;
    }
    emit llmResult(QString::fromUtf8(reply->readAll()));
}
