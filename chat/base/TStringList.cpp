/*
 * Keeps strings in insertion order in FItems and converts between integers and their decimal text.
 * Access by position throws outside the list, whereas a failed search gives -1 and an item that
 * cannot be parsed is dropped.
 */
#include "base/TStringList.h"

#include <climits>
#include <exception>
#include <stdexcept>

TStringList::TStringList(const std::vector<std::string>& aItems) : FItems(aItems) {}

TStringList::TStringList(const std::vector<int>& aValues)
{
    FItems.reserve(aValues.size());
    for (int value : aValues)
        FItems.push_back(std::to_string(value));
}

TStringList::~TStringList()
{
    FItems.clear();
}

void TStringList::Add(const std::string& aItem)
{
    FItems.push_back(aItem);
}

void TStringList::Clear()
{
    FItems.clear();
}

int TStringList::Count() const
{
    // Checked before the narrowing cast, because a larger size has no int value to return.
    if (FItems.size() > static_cast<std::size_t>(INT_MAX))
        throw std::out_of_range("TStringList Count out of range!");
    return static_cast<int>(FItems.size());
}

bool TStringList::IsEmpty() const
{
    return FItems.empty();
}

std::string TStringList::Get(int aIndex) const
{
    if (aIndex < 0 || static_cast<std::size_t>(aIndex) >= FItems.size())
        throw std::out_of_range("Index out of bounds");
    return FItems[static_cast<std::size_t>(aIndex)];
}

std::int64_t TStringList::IndexOf(const std::string& aItem) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i] == aItem)
            return static_cast<std::int64_t>(i);
    }
    return -1;
}

std::vector<int> TStringList::ToIntegers() const
{
    std::vector<int> values;
    values.reserve(FItems.size());
    for (const std::string& item : FItems) {
        try {
            // std::stoi skips leading white space and stops at the first character that does not
            // fit, so "9z" gives 9. With skipped items the result is shorter than the list, and
            // its positions no longer match those of FItems.
            values.push_back(std::stoi(item));
        } catch (const std::exception&) {
            // Not a number or out of range: the item is skipped.
        }
    }
    return values;
}
