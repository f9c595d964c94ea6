#pragma once
// A list of shared objects: it holds one reference to each item. Not thread-safe: the owner
// guards a list that several threads reach; an item taken out with Get stays valid on any
// thread for as long as the caller keeps its reference.
#include "base/TObject.h"

#include <cstddef>
#include <memory>
#include <vector>

class TSharedObjectList
{
public:
    TSharedObjectList() = default;
    virtual ~TSharedObjectList() = default;

    void Add(std::shared_ptr<TObject> aItem);
    int Count() const;
    // An empty pointer outside the list (a negative int index widened to size_t is outside too).
    std::shared_ptr<TObject> Get(std::size_t aIndex) const;
    // Outside the list nothing changes.
    void Put(std::size_t aIndex, std::shared_ptr<TObject> aItem);
    // Removes the first item holding the same object; its former index, or -1.
    int Remove(std::shared_ptr<TObject> aItem);
    // Grows the reserved room to exactly aCapacity when that is more; never shrinks.
    void SetCapacity(std::size_t aCapacity);
    void Clear();

    std::vector<std::shared_ptr<TObject>> FItems;
};
