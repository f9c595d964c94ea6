#pragma once
// An ordered list of byte strings (duplicates allowed, never sorted). Not thread-safe: the
// owner guards a list that several threads reach.
#include "base/TObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TStringList : public TObject
{
public:
    TStringList() = default;
    explicit TStringList(const std::vector<std::string>& aItems);
    TStringList(const TStringList& aOther) = default;
    // Each value becomes its signed decimal text.
    explicit TStringList(const std::vector<int>& aValues);
    TStringList& operator=(const TStringList&) = default;
    ~TStringList() override;

    void Add(const std::string& aItem);
    void Clear();
    // Throws std::out_of_range "TStringList Count out of range!" above INT32_MAX items.
    int Count() const;
    bool IsEmpty() const;
    // Throws std::out_of_range "Index out of bounds" outside 0 to Count() - 1.
    std::string Get(int aIndex) const;
    // First item equal byte for byte, or -1.
    std::int64_t IndexOf(const std::string& aItem) const;
    // Items read as base-10 ints; items that are not numbers or out of range are skipped.
    std::vector<int> ToIntegers() const;

    std::vector<std::string> FItems;
};

using TStringListPtr = std::shared_ptr<TStringList>;
