// A plug-in of its own class with interface id "TLPlugin" for the host stand-in's tests: it
// records what the host does with it into the file named by TL_TEST_PLUGIN_RECORD, and quits the
// application when the host delivers Finished to it.
#include "host/TLPluginInterface.h"
#include "host/TlApplication.h"

#include <QFile>

namespace {

void record(const QByteArray& aLine)
{
    QFile file(qEnvironmentVariable("TL_TEST_PLUGIN_RECORD"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(aLine + '\n');
}

} // namespace

class RecordingPlugin : public Tl::EventDispatcher, public TLPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "TLPlugin")
    Q_INTERFACES(TLPluginInterface)

public:
    RecordingPlugin() { record("constructed"); }
    ~RecordingPlugin() override { record("destroyed"); }

    bool initialize() override
    {
        ++mInitializeCount;
        record("initialize " + QByteArray::number(mInitializeCount));
        auto* app = qobject_cast<Tl::Application*>(QCoreApplication::instance());
        record(app ? "application Tl::Application" : "application other");
        record("version " + QCoreApplication::applicationVersion().toUtf8() + " organisation " +
               QCoreApplication::organizationName().toUtf8());
        if (app) {
            app->setEventDispatcher(this);
            registerEventHandler(Tl::Event::SaveWindow, this);
            registerEventHandler(Tl::Event::Finished, this);
        }
        return true;
    }

protected:
    void customEvent(QEvent* aEvent) override
    {
        auto* event = dynamic_cast<Tl::Event*>(aEvent);
        if (!event)
            return;
        record("event " + QByteArray::number(event->type()) + " " + event->argsToString().toUtf8());
        if (static_cast<int>(event->type()) == Tl::Event::Finished)
            QCoreApplication::quit();
    }

private:
    int mInitializeCount = 0;
};

#include "RecordingPlugin.moc"
