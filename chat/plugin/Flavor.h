#pragma once

#include <QObject>
#include <QString>

// The constants of the edition this plug-in is built for, as the views read them (QML singleton
// "FlvrConsts"). Each text is built once, on its first read, and shared for the life of the process.
// Threading: the texts are safe to read from any thread; the singleton is created on first call.
class Flavor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString appID READ appID CONSTANT)
    Q_PROPERTY(QString chatAppName READ chatAppName CONSTANT)
    Q_PROPERTY(QString orgName READ orgName CONSTANT)
    Q_PROPERTY(QString loginMinorIcon_1 READ loginMinorIcon_1 CONSTANT)
    Q_PROPERTY(QString loginMinorIcon_2 READ loginMinorIcon_2 CONSTANT)

public:
    explicit Flavor(QObject* parent = nullptr);

    static Flavor* getInstance();

    static QString appID();
    static QString chatAppName();
    static QString orgName();
    static QString loginMinorIcon_1();
    static QString loginMinorIcon_2();

    // The edition icon as native code names it (window, tray and notification icon).
    static QString iconResourcePath();
};
