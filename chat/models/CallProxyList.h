#pragma once
// The call log as the calls view shows it: newest first, filtered by the search text (every
// word in the display name of the call's contact).
//
// Threading: main thread only, with its source list and the views.
#include "models/Call.h"
#include "models/WordFilter.h"

#include <QSortFilterProxyModel>

class CallProxyList : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit CallProxyList(QObject* aParent = nullptr);
    ~CallProxyList() override;

    // The call of a proxy row, owned by the source list (native ownership, so that QML never
    // deletes it); null for a row outside the proxy.
    Q_INVOKABLE Call* get(int aIndex) const;

protected:
    bool filterAcceptsRow(int aSourceRow, const QModelIndex& aSourceParent) const override;

private:
    mutable WordFilter::Cache mWords;
};
