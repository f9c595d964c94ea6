#pragma once
// What the link-preview worker needs of a page-metadata fetcher: start one fetch, and hear its
// result once. The network services provide the real fetcher; tests give their own.
//
// Threading: the fetcher lives on the thread that made it (the link-preview repository's
// thread). `fetch` is invoked there, starts the request and returns at once; `metadataFetched`
// is emitted there once per fetch, with title, description and image all empty when the page
// could not be loaded.
#include <QObject>
#include <QString>

class WebMetadataFetcherInterface : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

public slots:
    virtual void fetch(QString aLink, QString aTag) = 0;

signals:
    void metadataFetched(QString aLink, QString aTag, QString aTitle, QString aDescription, QString aImage);
};
