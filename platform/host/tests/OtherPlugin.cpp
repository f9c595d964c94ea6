// A Qt plug-in with another interface id: the host stand-in must pass it by.
#include <QObject>
#include <QtPlugin>

class OtherPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.example.OtherInterface")
};

#include "OtherPlugin.moc"
