#pragma once
// A read-only table of UTF-8 texts: rows by language columns, stored row after row (cell (r, c) is
// element r * Columns + c). Each table is one global object, built by its static initialiser when
// the library is loaded and destroyed when it is unloaded; nothing writes it in between, so any
// thread may read it without a lock. Code outside the table's own file reads it through the
// lookups of "base/texts/Texts.h", which hand out copies.
#include <array>
#include <cstddef>
#include <string>

template <std::size_t Rows, std::size_t Columns> class TextTable
{
public:
    static constexpr std::size_t rowCount = Rows;
    static constexpr std::size_t columnCount = Columns;
    // The constant texts a table is built from, one line per row.
    using Cells = const char* const[Rows][Columns];

    // True when every cell of the constant data was written out: a short row leaves null cells.
    static constexpr bool complete(const Cells& aCells)
    {
        for (std::size_t r = 0; r < Rows; ++r) {
            for (std::size_t c = 0; c < Columns; ++c) {
                if (aCells[r][c] == nullptr) {
                    return false;
                }
            }
        }
        return true;
    }

    // Fills the cells in storage order. Should an allocation fail, the cells built so far are
    // destroyed with the array and the failure passes on to the loading of the library.
    explicit TextTable(const Cells& aCells)
    {
        for (std::size_t r = 0; r < Rows; ++r) {
            for (std::size_t c = 0; c < Columns; ++c) {
                cells_[r * Columns + c] = aCells[r][c];
            }
        }
    }
    TextTable(const TextTable&) = delete;
    TextTable& operator=(const TextTable&) = delete;

    // Unchecked: the row and column must lie inside the table.
    const std::string& cell(std::size_t aRow, std::size_t aColumn) const
    {
        return cells_[aRow * Columns + aColumn];
    }

private:
    std::array<std::string, Rows * Columns> cells_;
};
