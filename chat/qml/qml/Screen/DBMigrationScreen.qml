import QtQuick

// The database migration screen of the main window's stack (index 1). It offers the import of
// the previous client's data; its shouldClose moves the stack on to the sign-in.
Item {
    id: dbMigrationScreen

    signal shouldClose
}
