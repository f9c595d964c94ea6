#pragma once
// The prompt layer of the writing aids as the AI manager uses it: it builds the correction or
// translation prompt around the text, sends it to the chat-completion service with the bearer
// token it holds, reads the answer and reports it tagged with the chat it was asked for. The
// network services implement it over their HTTPS client; until they do, no layer is made and the
// writing aids send nothing.
//
// Threading: made and used on the main thread; its signals arrive there.
#include <QObject>
#include <QString>

#include <functional>

class OpenAIRepository : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~OpenAIRepository() override = default;

    // False, sending nothing, while the layer holds no token (or no https endpoint); otherwise
    // the request is sent for the chat aChatDBID and true is returned.
    virtual bool requestCorrection(QString aText, int aChatDBID) = 0;
    virtual bool requestTranslation(QString aLanguage, QString aText, int aChatDBID) = 0;
    // The token and endpoint of later requests.
    virtual void setToken(QString aToken) = 0;
    virtual void setEndpoint(QString aEndpoint) = 0;

signals:
    // The first choice's message of an answer, with the chat of the last request.
    void openAIResult(QString aResult, int aChatDBID);
    // An answer that cannot be used: "Invalid JSON!", "No 'choices' array found!", "Choices array is
    // empty!", "No 'message' object found!", or an empty text for a message without content.
    void openAIError(QString aError);
};

namespace OpenAIRepositoryFactory {

// Makes the prompt layer and the service client under it, both children of aParent, with the
// token and the endpoint; the network services install one.
using Factory =
    std::function<OpenAIRepository*(const QString& aToken, const QString& aEndpoint, QObject* aParent)>;
void install(Factory aFactory);
// Null, with one info line, while none is installed.
OpenAIRepository* make(const QString& aToken, const QString& aEndpoint, QObject* aParent);

} // namespace OpenAIRepositoryFactory
