#pragma once
// The multiple selection of the messages of one open chat, by row number for QML: a toggle as the
// default action, ranges for shift-click, the number of selected rows and the lowest and highest
// row touched since the bound was last cleared.
//
// The bounds are kept from the selection's changes only: deselecting the row that held a bound
// clears that bound (-1) without recomputing it from the rows still selected; the next selected
// row sets it again. The view relies on this when it starts a shift-click range.
//
// Threading: main thread only, like the message list it selects from.
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QObject>

class QAbstractItemModel;

class CustomItemSelectionModel : public QItemSelectionModel
{
    Q_OBJECT
    Q_PROPERTY(int lowerBound READ lowerBound NOTIFY lowerBoundChanged FINAL)
    Q_PROPERTY(int upperBound READ upperBound NOTIFY upperBoundChanged FINAL)
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)

public:
    CustomItemSelectionModel(QAbstractItemModel* aModel, QObject* aParent);

    int lowerBound() const { return mLowerBound; }
    int upperBound() const { return mUpperBound; }
    // Selected rows of column 0, counted on each read.
    int count() const;

    Q_INVOKABLE bool isSelected(int aRow) const;
    Q_INVOKABLE void select(int aRow,
                            QItemSelectionModel::SelectionFlags aFlag = QItemSelectionModel::Toggle);
    Q_INVOKABLE void rangeSelect(int aStartRow, int aEndRow,
                                 QItemSelectionModel::SelectionFlags aFlag = QItemSelectionModel::Toggle);
    Q_INVOKABLE bool isCurrentRow(int aRow) const;
    Q_INVOKABLE void setCurrentRow(int aRow,
                                   QItemSelectionModel::SelectionFlags aFlag = QItemSelectionModel::NoUpdate);

    // The base class's overloads by index and by selection stay usable.
    using QItemSelectionModel::isSelected;
    using QItemSelectionModel::select;

signals:
    void lowerBoundChanged();
    void upperBoundChanged();
    void countChanged();

private slots:
    void onSelectionChanged(const QItemSelection& aSelected, const QItemSelection& aDeselected);

private:
    QModelIndex rowIndex(int aRow) const;

    int mLowerBound = -1;
    int mUpperBound = -1;
};
