#pragma once
// One emoji as QML reads it: the value type "emoji", with the short keys of the data file.
// A plain value (texts and lists are implicitly shared), copied wherever it crosses between the
// data provider and QML, so a change made in QML never reaches the provider's data.
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QtQmlIntegration>

class Emoji
{
    Q_GADGET
    QML_VALUE_TYPE(emoji)
    Q_PROPERTY(QStringList n READ n WRITE setN FINAL)
    Q_PROPERTY(QString u READ u WRITE setU FINAL)
    Q_PROPERTY(QString a READ a WRITE setA FINAL)
    Q_PROPERTY(QStringList v READ v WRITE setV FINAL)

public:
    Emoji() = default;
    Emoji(QStringList aNames, QString aCode, QString aVersion, QStringList aVariants);

    QStringList n() const { return mN; }
    void setN(const QStringList& aNames);
    QString u() const { return mU; }
    void setU(const QString& aCode);
    QString a() const { return mA; }
    void setA(const QString& aVersion);
    QStringList v() const { return mV; }
    void setV(const QStringList& aVariants);

private:
    QStringList mN; // names, the primary one first
    QString mU;     // code point sequence: lower-case hexadecimal code points joined by "-"
    QString mA;     // the Emoji version that introduced it
    QStringList mV; // skin-tone variant sequences in the form of mU, in data order
};

Q_DECLARE_METATYPE(QList<Emoji>)
