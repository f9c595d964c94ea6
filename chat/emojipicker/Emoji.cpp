/*
 * The constructor moves its by-value lists and texts into the members, and the setters compare
 * first and assign only a differing value. Neither checks the form of what it is given.
 */
#include "emojipicker/Emoji.h"

#include <utility>

Emoji::Emoji(QStringList aNames, QString aCode, QString aVersion, QStringList aVariants)
    : mN(std::move(aNames)), mU(std::move(aCode)), mA(std::move(aVersion)), mV(std::move(aVariants))
{
}

void Emoji::setN(const QStringList& aNames)
{
    if (mN != aNames)
        mN = aNames;
}

void Emoji::setU(const QString& aCode)
{
    if (mU != aCode)
        mU = aCode;
}

void Emoji::setA(const QString& aVersion)
{
    if (mA != aVersion)
        mA = aVersion;
}

void Emoji::setV(const QStringList& aVariants)
{
    if (mV != aVariants)
        mV = aVariants;
}
