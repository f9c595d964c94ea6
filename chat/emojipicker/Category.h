#pragma once
// One category of the emoji picker as QML reads it: the value type "category". A plain value,
// copied wherever it crosses between the data provider and QML.
#include <QList>
#include <QMetaType>
#include <QString>
#include <QtQmlIntegration>

class Category
{
    Q_GADGET
    QML_VALUE_TYPE(category)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString description READ description WRITE setDescription)

public:
    Category() = default;
    Category(QString aName, QString aDescription);

    QString name() const { return mName; }
    void setName(const QString& aName);
    QString description() const { return mDescription; }
    void setDescription(const QString& aDescription);

private:
    QString mName;        // the category id, "smileys_people"
    QString mDescription; // its title, "Smileys & People"
};

Q_DECLARE_METATYPE(QList<Category>)
