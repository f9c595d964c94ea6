import QtQml

QtObject {
    required property QtObject contact
}
