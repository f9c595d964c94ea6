import QtQuick

// What a message row's highlight hears of the chat's selection: any change of the selection, and
// a change of the current row only when this row is the new or the old one. The delegate's
// binding reads revision, so it is evaluated again on exactly these signals.
Connections {
    property int row: -1
    property int revision: 0

    function onSelectionChanged() {
        ++revision
    }
    function onCurrentRowChanged(aCurrent, aPrevious) {
        if (aCurrent.row === row || aPrevious.row === row)
            ++revision
    }
}
