/*
 * Keeps shared references in order, and answers a bad index or a failed search with an empty
 * pointer, no change or -1 rather than an exception.
 */
#include "base/TSharedObjectList.h"

#include <utility>

void TSharedObjectList::Add(std::shared_ptr<TObject> aItem)
{
    FItems.push_back(std::move(aItem));
}

int TSharedObjectList::Count() const
{
    return static_cast<int>(FItems.size());
}

std::shared_ptr<TObject> TSharedObjectList::Get(std::size_t aIndex) const
{
    if (aIndex >= FItems.size())
        return {};
    return FItems[aIndex];
}

void TSharedObjectList::Put(std::size_t aIndex, std::shared_ptr<TObject> aItem)
{
    if (aIndex < FItems.size())
        FItems[aIndex] = std::move(aItem);
}

int TSharedObjectList::Remove(std::shared_ptr<TObject> aItem)
{
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        // Matches by address, without calling Equals. Only the first of several duplicates goes,
        // and a null argument removes the first empty entry.
        if (FItems[i].get() == aItem.get()) {
            FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
            return static_cast<int>(i);
        }
    }
    return -1;
}

void TSharedObjectList::SetCapacity(std::size_t aCapacity)
{
    // Capacity only grows; a smaller request changes nothing.
    if (aCapacity > FItems.capacity())
        FItems.reserve(aCapacity);
}

void TSharedObjectList::Clear()
{
    FItems.clear();
}
