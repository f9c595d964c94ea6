#pragma once
// The application's icon in the system tray, with a menu to show the main window, look for
// updates or quit. Start-up keeps the application alive when its last window closes, so the tray
// is the way back to a hidden main window.
//
// Threading: main thread only (tray and menu are widgets); getInstance is safe from any thread,
// the first call comes from the main thread.
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

class QAction;
class QMenu;

class SystemTrayManager : public QObject
{
    Q_OBJECT

public:
    static SystemTrayManager* getInstance();
    ~SystemTrayManager() override;

    QSystemTrayIcon* trayIcon() const { return mTrayIcon; }
    QMenu* menu() const { return mMenu.get(); }

signals:
    // Declared for listeners; the plug-in shows and quits through the host instead.
    void showApp();
    void exitApp();
    void checkUpdates();

public slots:
    // Asks the host to show the main window.
    void onShowActionTriggered();

private:
    SystemTrayManager();
    void onActivated(QSystemTrayIcon::ActivationReason aReason);

    QSystemTrayIcon* mTrayIcon;
    std::shared_ptr<QMenu> mMenu;
};
