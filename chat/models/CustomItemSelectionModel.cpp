/*
 * Lets a view select list rows by plain row number, turning each number into a column 0 index
 * before handing it to the Qt selection machinery. The class listens to its own selectionChanged
 * signal, so the bounds and the count follow a change whichever select overload caused it. The
 * selection itself stays in the base class; only the two bounds are kept here.
 */
#include "models/CustomItemSelectionModel.h"

#include <QAbstractItemModel>

#include <algorithm>

#include <spdlog/spdlog.h>

CustomItemSelectionModel::CustomItemSelectionModel(QAbstractItemModel* aModel, QObject* aParent)
    : QItemSelectionModel(aModel, aParent)
{
    connect(this, &QItemSelectionModel::selectionChanged, this,
            &CustomItemSelectionModel::onSelectionChanged);
}

int CustomItemSelectionModel::count() const
{
    return static_cast<int>(selectedRows(0).size());
}

// Needs a model, so the callers check model() first. A row outside the model comes back as an
// invalid index.
QModelIndex CustomItemSelectionModel::rowIndex(int aRow) const
{
    return model()->index(aRow, 0);
}

bool CustomItemSelectionModel::isSelected(int aRow) const
{
    if (!model()) {
        spdlog::warn("CustomItemSelectionModel::isSelected - No model set yet!");
        return false;
    }
    const QModelIndex index = rowIndex(aRow);
    return index.isValid() && QItemSelectionModel::isSelected(index);
}

void CustomItemSelectionModel::select(int aRow, QItemSelectionModel::SelectionFlags aFlag)
{
    if (!model()) {
        spdlog::warn("CustomItemSelectionModel::select - No model set yet!");
        return;
    }
    const QModelIndex index = rowIndex(aRow);
    if (!index.isValid()) {
        spdlog::warn("CustomItemSelectionModel::select - Invalid index: aRow: {}", aRow);
        return;
    }
    QItemSelectionModel::select(index, aFlag);
    spdlog::trace("CustomItemSelectionModel::rangeSelect - Toggled selection of item at row {}", aRow);
}

void CustomItemSelectionModel::rangeSelect(int aStartRow, int aEndRow,
                                           QItemSelectionModel::SelectionFlags aFlag)
{
    if (!model()) {
        spdlog::warn("CustomItemSelectionModel::rangeSelect - No model set yet!");
        return;
    }
    // A shift-click may run upwards: start 7 and end 3 become the range 3 to 7, as QItemSelection
    // needs its top row first.
    const int low = std::min(aStartRow, aEndRow);
    const int high = std::max(aStartRow, aEndRow);
    const QModelIndex first = rowIndex(low);
    const QModelIndex last = rowIndex(high);
    if (!first.isValid() || !last.isValid()) {
        spdlog::warn("CustomItemSelectionModel::rangeSelect - Invalid indices: start: {}, end: {}", low,
                     high);
        return;
    }
    // One call for the whole range gives one selectionChanged. Toggle flips each row by itself:
    // toggling 3 to 7 with 5 already selected leaves 3, 4, 6 and 7.
    QItemSelectionModel::select(QItemSelection(first, last), aFlag);
    spdlog::trace("CustomItemSelectionModel::rangeSelect - Toggled selection in range from {} to {}", low,
                  high);
}

bool CustomItemSelectionModel::isCurrentRow(int aRow) const
{
    const QModelIndex current = currentIndex();
    return current.isValid() && current.row() == aRow;
}

void CustomItemSelectionModel::setCurrentRow(int aRow, QItemSelectionModel::SelectionFlags aFlag)
{
    if (!model())
        return;
    // With the default NoUpdate only the current item moves; the selection and its bounds stay.
    setCurrentIndex(rowIndex(aRow), aFlag);
}

void CustomItemSelectionModel::onSelectionChanged(const QItemSelection& aSelected,
                                                  const QItemSelection& aDeselected)
{
    const int lowerBefore = mLowerBound;
    const int upperBefore = mUpperBound;
    // Deselected rows come first, so that a selection moved from row 4 to row 9 clears both bounds
    // and then sets both to 9. The other way round the lower bound would end at -1.
    for (const QModelIndex& index : aDeselected.indexes()) {
        if (index.row() == mLowerBound)
            mLowerBound = -1;
        if (index.row() == mUpperBound)
            mUpperBound = -1;
    }
    for (const QModelIndex& index : aSelected.indexes()) {
        if (mLowerBound == -1 || index.row() < mLowerBound)
            mLowerBound = index.row();
        if (mUpperBound == -1 || index.row() > mUpperBound)
            mUpperBound = index.row();
    }
    if (mLowerBound != lowerBefore)
        emit lowerBoundChanged();
    if (mUpperBound != upperBefore)
        emit upperBoundChanged();
    emit countChanged();
}
