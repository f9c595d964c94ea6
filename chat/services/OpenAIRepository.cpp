#include "services/OpenAIRepository.h"

#include "services/ArtificialIntelligenceAPI.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <spdlog/spdlog.h>

OpenAIRepository::OpenAIRepository(ArtificialIntelligenceAPI* api, const QString& token,
                                   const QString& endpoint, QObject* parent)
    : QObject(parent), mApi(api), mToken(token), mEndpoint(endpoint)
{
    if (mApi) {
        connect(mApi, &ArtificialIntelligenceAPI::llmResult, this, &OpenAIRepository::onModelResult);
        connect(mApi, &ArtificialIntelligenceAPI::llmError, this, &OpenAIRepository::openAIError);
    }
}

OpenAIRepository::OpenAIRepository(QObject* parent) : QObject(parent) {}

QString OpenAIRepository::correctionPrompt()
{
    return QStringLiteral(
        "Correct the following text for grammar and clarity. Only return the corrected version "
        "without adding, interpreting, or modifying the meaning beyond necessary corrections. "
        "Text to correct:'");
}

QString OpenAIRepository::translationPrompt()
{
    return QStringLiteral(
        "Translate the following text into %1. Only return the translated text. Do not "
        "interpret, analyze, or modify the meaning of the text in any way. Text to translate:'");
}

bool OpenAIRepository::requestCorrection(QString aText, int aDbid)
{
    return send(correctionPrompt() + aText + QLatin1Char('\''), aDbid);
}

bool OpenAIRepository::requestTranslation(QString aLanguage, QString aText, int aDbid)
{
    // The language goes in first, so that a "%1" of the text stays as it is.
    return send(translationPrompt().arg(aLanguage) + aText + QLatin1Char('\''), aDbid);
}

void OpenAIRepository::setToken(QString aToken)
{
    mToken = aToken;
}

void OpenAIRepository::setEndpoint(QString aEndpoint)
{
    mEndpoint = aEndpoint;
}

bool OpenAIRepository::send(const QString& aPrompt, int aDbid)
{
    if (mToken.isEmpty() || !mApi)
        return false;
    const QUrl endpoint(mEndpoint, QUrl::TolerantMode);
    if (endpoint.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        endpoint.host().isEmpty()) {
        spdlog::warn("The chat-completion endpoint is not an https address: nothing is sent");
        return false;
    }
    mChatDbid = aDbid;
    mApi->sendPrompt(mEndpoint, mToken, aPrompt);
    return true;
}

void OpenAIRepository::onModelResult(QString result)
{
    const QJsonDocument document = QJsonDocument::fromJson(result.toUtf8());
    if (document.isNull() || !document.isObject()) {
        emit openAIError(QStringLiteral("Invalid JSON!"));
        return;
    }
    const QJsonObject object = document.object();
    if (!object.contains(QLatin1String("choices")) || !object.value(QLatin1String("choices")).isArray()) {
        emit openAIError(QStringLiteral("No 'choices' array found!"));
        return;
    }
    const QJsonArray choices = object.value(QLatin1String("choices")).toArray();
    if (choices.isEmpty()) {
        emit openAIError(QStringLiteral("Choices array is empty!"));
        return;
    }
    const QJsonObject first = choices.first().toObject();
    if (!first.contains(QLatin1String("message")) || !first.value(QLatin1String("message")).isObject()) {
        emit openAIError(QStringLiteral("No 'message' object found!"));
        return;
    }
    const QJsonValue content =
        first.value(QLatin1String("message")).toObject().value(QLatin1String("content"));
    if (content.isString())
        emit openAIResult(content.toString(), mChatDbid);
    else
        emit openAIError(QString());
}
