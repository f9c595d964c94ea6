import QtQuick

// The sign-in stack of the main window (index 2): the sign-in screen and the screens it leads to.
Item {
    id: loginView
}
