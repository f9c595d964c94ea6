/*
 * Compares addresses, so null gives false and equal contents do not count.
 */
#include "base/TObject.h"

bool TObject::Equals(std::shared_ptr<TObject> aObject)
{
    return aObject.get() == this;
}

bool TObject::Equals(TObject* aObject)
{
    return aObject == this;
}
