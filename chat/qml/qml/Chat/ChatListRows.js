.pragma library

// The message list's delegates are of many types; their geometry is read here, in plain
// JavaScript, as the compiled bindings of Qt 6.4 take the result of itemAtIndex for one fixed
// item type.

// The y of the delegate of aRow in aList's content, or NaN when it has none.
function rowY(aList, aRow) {
    const item = aRow >= 0 ? aList.itemAtIndex(aRow) : null
    return item ? item.y : NaN
}

// Whether the delegate of aRow exists and is visible.
function rowShown(aList, aRow) {
    const item = aRow >= 0 ? aList.itemAtIndex(aRow) : null
    return item ? item.visible : false
}
