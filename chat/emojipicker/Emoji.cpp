#include "emojipicker/Emoji.h"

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
