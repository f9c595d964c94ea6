/*
 * The constructor moves its by-value texts into the members; the setters assign only a text that
 * differs from the stored one.
 */
#include "emojipicker/Category.h"

#include <utility>

Category::Category(QString aName, QString aDescription)
    : mName(std::move(aName)), mDescription(std::move(aDescription))
{
}

void Category::setName(const QString& aName)
{
    if (mName != aName)
        mName = aName;
}

void Category::setDescription(const QString& aDescription)
{
    if (mDescription != aDescription)
        mDescription = aDescription;
}
