#pragma once
// A list of object pointers that owns them while FOwnsObjects is set: clearing or destroying
// the list then deletes every non-null item once. An item must not be deleted elsewhere nor be
// held by two owning lists; the list is therefore not copyable. Not thread-safe: the owner
// guards a list that several threads reach.
#include <stdexcept>
#include <type_traits>
#include <vector>

template <typename T> class TObjectList
{
    static_assert(std::is_pointer_v<T>, "TObjectList holds pointers, e.g. TObjectList<TObject*>");

public:
    using Element = std::remove_pointer_t<T>;

    TObjectList() = default;
    // One new copy of each record, in order. When a copy fails, the copies made so far are
    // deleted whatever the flag (nobody else holds them) and the failure goes on.
    TObjectList(const std::vector<Element>& aRecords, bool aOwnsObjects) : FOwnsObjects(aOwnsObjects)
    {
        FItems.reserve(aRecords.size());
        try {
            for (const Element& record : aRecords)
                FItems.push_back(new Element(record));
        } catch (...) {
            for (T item : FItems)
                delete item;
            throw;
        }
    }
    TObjectList(const TObjectList&) = delete;
    TObjectList& operator=(const TObjectList&) = delete;
    virtual ~TObjectList() { Clear(); }

    // An owning list takes the object over.
    void Add(T aItem) { FItems.push_back(aItem); }
    int Count() const { return static_cast<int>(FItems.size()); }
    // The list keeps ownership of the returned item.
    T Get(int aIndex) const
    {
        if (aIndex < 0 || static_cast<std::size_t>(aIndex) >= FItems.size())
            throw std::out_of_range("Index out of bounds");
        return FItems[static_cast<std::size_t>(aIndex)];
    }
    void Clear()
    {
        if (FOwnsObjects) {
            for (T item : FItems)
                delete item;
        }
        FItems.clear();
    }

    std::vector<T> FItems;
    bool FOwnsObjects = true;
};
