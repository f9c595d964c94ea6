#include "plugin/SystemTrayManager.h"

#include "host/TlEvent.h"
#include "plugin/Flavor.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>

SystemTrayManager::SystemTrayManager()
    : QObject(nullptr), mTrayIcon(new QSystemTrayIcon(this)), mMenu(std::make_shared<QMenu>())
{
    mTrayIcon->setIcon(QIcon(Flavor::iconResourcePath()));
    mTrayIcon->setToolTip(Flavor::chatAppName());

    QAction* show = mMenu->addAction(QStringLiteral("Show App"));
    QAction* updates = mMenu->addAction(QStringLiteral("Check for Updates"));
    QAction* exit = mMenu->addAction(QStringLiteral("Exit"));
    connect(show, &QAction::triggered, this, &SystemTrayManager::onShowActionTriggered);
    connect(exit, &QAction::triggered, QCoreApplication::instance(), &QCoreApplication::quit);
    connect(updates, &QAction::triggered, this, &SystemTrayManager::checkUpdates);
    connect(mTrayIcon, &QSystemTrayIcon::activated, this, &SystemTrayManager::onActivated);

    mTrayIcon->setContextMenu(mMenu.get());
    mTrayIcon->setVisible(true);
}

SystemTrayManager::~SystemTrayManager()
{
    // The icon goes first: it refers to the menu.
    delete mTrayIcon;
    mMenu.reset();
}

SystemTrayManager* SystemTrayManager::getInstance()
{
    static SystemTrayManager* const instance = new SystemTrayManager;
    return instance;
}

void SystemTrayManager::onShowActionTriggered()
{
    QCoreApplication::postEvent(QCoreApplication::instance(), new Tl::Event(Tl::Event::Show, {}));
}

void SystemTrayManager::onActivated(QSystemTrayIcon::ActivationReason aReason)
{
    // The context menu opens by itself; a middle click does nothing.
    if (aReason == QSystemTrayIcon::DoubleClick || aReason == QSystemTrayIcon::Trigger)
        onShowActionTriggered();
}
