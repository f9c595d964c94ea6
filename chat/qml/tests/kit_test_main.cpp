// The set-up of the kit's QML tests: a private home with its own settings store, and the native
// singletons the kit imports registered under their URIs, as the plug-in's start-up does.
#include "models/ZevUtility.h"
#include "plugin/AvatarRings.h"
#include "plugin/EmojiLine.h"
#include "plugin/SettingsManager.h"
#include "plugin/ThemeManager.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QJSEngine>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQml>
#include <QtQuickTest>

#include <memory>

#ifdef KIT_EMPTY_PALETTE
// The utility with an empty avatar palette, in the real one's place.
class EmptyPalette : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<QColor> colorsAvatarDark READ none CONSTANT)
    Q_PROPERTY(QList<QColor> colorsAvatarLight READ none CONSTANT)

public:
    QList<QColor> none() const { return {}; }
    Q_INVOKABLE int colorsSize() const { return 0; }
    Q_INVOKABLE bool isStatusInConference(int aStatus) const
    {
        return ZevUtility::isStatusInConference(aStatus);
    }
};
#endif

class KitSetup : public QObject
{
    Q_OBJECT

public:
    KitSetup()
    {
        // Before the application object exists: the settings store takes its folder once.
        const QString home = mHome.path();
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
        qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
        qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
        QDir().mkpath(home + QStringLiteral("/.config"));
    }

public slots:
    void applicationAvailable()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Talvoro"));
        QCoreApplication::setApplicationName(QStringLiteral("Sendaro"));
        registerProvider("velkora.settingsManager", "SettingsManager", SettingsManager::getInstance());
        registerProvider("velkora.themeManager", "ThemeManager", ThemeManager::getInstance());
        AvatarRings::registerType();
        EmojiLine::registerType();
#ifdef KIT_EMPTY_PALETTE
        static EmptyPalette palette;
        registerProvider("velkora.zevUtility", "ZevUtility", &palette);
#else
        registerProvider("velkora.zevUtility", "ZevUtility", ZevUtility::getInstance());
#endif
    }

    void qmlEngineAvailable(QQmlEngine* aEngine)
    {
        // Where the screenshot tests leave their pictures for review.
        aEngine->rootContext()->setContextProperty(QStringLiteral("screenshotFolder"),
                                                   qEnvironmentVariable("KIT_SCREENSHOT_FOLDER"));
    }

private:
    template <typename T> static void registerProvider(const char* aUri, const char* aName, T* aObject)
    {
        qmlRegisterSingletonType<T>(aUri, 1, 0, aName, [aObject](QQmlEngine*, QJSEngine*) -> QObject* {
            QJSEngine::setObjectOwnership(aObject, QJSEngine::CppOwnership);
            return aObject;
        });
    }

    QTemporaryDir mHome;
};

QUICK_TEST_MAIN_WITH_SETUP(kit, KitSetup)

#include "kit_test_main.moc"
