// The message selection by row: toggling, ranges in either direction, rows outside the model,
// the bounds (which deselection clears without recomputing) and the current row.
#include "models/CustomItemSelectionModel.h"

#include <QSignalSpy>
#include <QStringListModel>

#include <gtest/gtest.h>

namespace {

// Each TEST_F gets a newly built fixture, so every test starts with ten rows, 0 to 9, and nothing
// selected.
class CustomItemSelectionModelTest : public ::testing::Test
{
protected:
    CustomItemSelectionModelTest()
        : mModel(QStringList{"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9"}),
          mSelection(&mModel, nullptr)
    {
    }

    // Asks the selection about each row in turn, so the result is in ascending order whatever
    // order the rows were selected in.
    std::vector<int> selectedRows() const
    {
        std::vector<int> rows;
        for (int row = 0; row < mModel.rowCount(); ++row) {
            if (mSelection.isSelected(row))
                rows.push_back(row);
        }
        return rows;
    }

    // Must stay declared before mSelection, which takes its address: members are built in this
    // order and destroyed in reverse, so the model outlives the selection.
    QStringListModel mModel;
    CustomItemSelectionModel mSelection;
};

} // namespace

TEST_F(CustomItemSelectionModelTest, SelectTogglesARowAndCountsIt)
{
    QSignalSpy counts(&mSelection, &CustomItemSelectionModel::countChanged);
    mSelection.select(5);
    EXPECT_TRUE(mSelection.isSelected(5));
    EXPECT_EQ(mSelection.count(), 1);
    mSelection.select(5);
    EXPECT_FALSE(mSelection.isSelected(5));
    EXPECT_EQ(mSelection.count(), 0);
    // One signal for the count going from 0 to 1, one for going back to 0.
    EXPECT_EQ(counts.size(), 2);

    // Explicit flags: Select twice keeps the row, Deselect drops it.
    mSelection.select(2, QItemSelectionModel::Select);
    mSelection.select(2, QItemSelectionModel::Select);
    EXPECT_EQ(mSelection.count(), 1);
    mSelection.select(2, QItemSelectionModel::Deselect);
    EXPECT_EQ(mSelection.count(), 0);
}

TEST_F(CustomItemSelectionModelTest, RangesToggleEveryRowInEitherDirection)
{
    struct Case
    {
        int start;
        int end;
    };
    for (const Case c : {Case{7, 3}, Case{3, 7}}) {
        // A new selection for each case: the ranges toggle, so a second pass over rows 3 to 7 on
        // the same object would deselect them again.
        CustomItemSelectionModel selection(&mModel, nullptr);
        selection.rangeSelect(c.start, c.end);
        // Both ends belong to the range: 7 - 3 + 1 = 5 rows.
        EXPECT_EQ(selection.count(), 5);
        for (int row = 0; row < 10; ++row)
            EXPECT_EQ(selection.isSelected(row), row >= 3 && row <= 7) << row;
        EXPECT_EQ(selection.lowerBound(), 3);
        EXPECT_EQ(selection.upperBound(), 7);
    }

    // A toggled range over partly selected rows flips each of them.
    mSelection.select(4);
    mSelection.rangeSelect(3, 5);
    // Row 4 was selected and goes off, while 3 and 5 come on.
    EXPECT_EQ(selectedRows(), (std::vector<int>{3, 5}));
}

TEST_F(CustomItemSelectionModelTest, RowsOutsideTheModelChangeNothing)
{
    mSelection.select(1);
    // Created after row 1 is selected, so that this change is not counted.
    QSignalSpy changes(&mSelection, &QItemSelectionModel::selectionChanged);
    mSelection.select(10);
    mSelection.select(-1);
    // A range that is partly outside is refused whole, not clipped: rows 8 and 9 exist, yet stay
    // unselected.
    mSelection.rangeSelect(8, 10);
    mSelection.rangeSelect(-2, 3);
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_EQ(selectedRows(), std::vector<int>{1});
    EXPECT_FALSE(mSelection.isSelected(10));
    EXPECT_FALSE(mSelection.isSelected(-1));
}

TEST_F(CustomItemSelectionModelTest, DeselectingABoundRowClearsThatBoundUntilTheNextSelection)
{
    QSignalSpy lower(&mSelection, &CustomItemSelectionModel::lowerBoundChanged);
    QSignalSpy upper(&mSelection, &CustomItemSelectionModel::upperBoundChanged);
    // -1 stands for no bound.
    EXPECT_EQ(mSelection.lowerBound(), -1);
    EXPECT_EQ(mSelection.upperBound(), -1);
    mSelection.select(2);
    mSelection.select(4);
    mSelection.select(6);
    EXPECT_EQ(mSelection.lowerBound(), 2);
    EXPECT_EQ(mSelection.upperBound(), 6);
    // The lower bound moves once, from -1 to 2, since 4 and 6 are not below it. The upper one
    // moves with each selection: 2, 4, 6.
    EXPECT_EQ(lower.size(), 1);
    EXPECT_EQ(upper.size(), 3);

    // Rows 4 and 6 stay selected, yet the lower bound is not recomputed.
    mSelection.select(2);
    EXPECT_EQ(mSelection.lowerBound(), -1);
    EXPECT_EQ(mSelection.upperBound(), 6);
    EXPECT_EQ(lower.size(), 2);
    EXPECT_EQ(upper.size(), 3);

    mSelection.select(8);
    // With the lower bound cleared, the next selected row becomes it, although 4 and 6 are still
    // selected and smaller. The bounds are therefore not always the extremes of the selection.
    EXPECT_EQ(mSelection.lowerBound(), 8);
    EXPECT_EQ(mSelection.upperBound(), 8);

    // Clearing deselects every row: both bounds that were hit go.
    mSelection.clear();
    EXPECT_EQ(mSelection.count(), 0);
    EXPECT_EQ(mSelection.lowerBound(), -1);
    EXPECT_EQ(mSelection.upperBound(), -1);
}

TEST_F(CustomItemSelectionModelTest, TheCurrentRowMovesWithoutTouchingTheSelection)
{
    // Runs one row past each end. Row -1 matters because an invalid QModelIndex also reports row
    // -1, so a bare comparison would call it current while there is no current row.
    for (int row = -1; row <= 10; ++row)
        EXPECT_FALSE(mSelection.isCurrentRow(row));
    mSelection.select(1);
    QSignalSpy counts(&mSelection, &CustomItemSelectionModel::countChanged);
    mSelection.setCurrentRow(4);
    EXPECT_TRUE(mSelection.isCurrentRow(4));
    EXPECT_FALSE(mSelection.isCurrentRow(1));
    EXPECT_EQ(selectedRows(), std::vector<int>{1});
    EXPECT_TRUE(counts.isEmpty());

    // With flags the current row is also selected.
    mSelection.setCurrentRow(6, QItemSelectionModel::Select);
    EXPECT_TRUE(mSelection.isCurrentRow(6));
    // Select adds row 6 and leaves row 1 selected.
    EXPECT_EQ(selectedRows(), (std::vector<int>{1, 6}));
}

TEST(CustomItemSelectionModelNoModelTest, WithoutAModelNothingIsSelected)
{
    // Without a model the calls below must simply do nothing, and the queries answer false and 0.
    CustomItemSelectionModel selection(nullptr, nullptr);
    selection.select(0);
    selection.rangeSelect(0, 3);
    selection.setCurrentRow(1);
    EXPECT_FALSE(selection.isSelected(0));
    EXPECT_FALSE(selection.isCurrentRow(1));
    EXPECT_EQ(selection.count(), 0);
}
