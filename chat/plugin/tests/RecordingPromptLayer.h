#pragma once
// The writing aids' prompt layer of the tests: it refuses while it holds no token, as the real one
// does, and records what it would send instead of sending it. The plug-in's tests and the views'
// bench install it through OpenAIRepositoryFactory.
//
// Threading: main thread only, like the manager that asks it.
#include "plugin/OpenAIRepository.h"

#include <QList>
#include <QString>

#include <utility>

// The prompt layer as its contract says: it refuses while it holds no token and records what it
// would send.
class RecordingPromptLayer : public OpenAIRepository
{
public:
    RecordingPromptLayer(QString aToken, QString aEndpoint, QObject* aParent)
        : OpenAIRepository(aParent), token(std::move(aToken)), endpoint(std::move(aEndpoint))
    {
    }
    struct Request
    {
        QString kind;
        QString language;
        QString text;
        int chat;
    };
    bool requestCorrection(QString aText, int aChatDBID) override
    {
        if (token.isEmpty())
            return false;
        requests.append({QStringLiteral("correction"), QString(), aText, aChatDBID});
        return true;
    }
    bool requestTranslation(QString aLanguage, QString aText, int aChatDBID) override
    {
        if (token.isEmpty())
            return false;
        requests.append({QStringLiteral("translation"), aLanguage, aText, aChatDBID});
        return true;
    }
    void setToken(QString aToken) override { token = aToken; }
    void setEndpoint(QString aEndpoint) override { endpoint = aEndpoint; }

    QString token;
    QString endpoint;
    QList<Request> requests;
};
