#pragma once
// The host's own small window: which plug-in it loaded (file, interface id, class), what
// initialize answered, and the host events as they arrive. Closing it quits the application,
// whatever the plug-in set for its own last window.
//
// Threading: main thread only.
#include <QString>
#include <QWidget>

class QLabel;
class QListWidget;

class HostWindow : public QWidget
{
    Q_OBJECT

public:
    explicit HostWindow(QWidget* aParent = nullptr);

    void setPlugin(const QString& aFile, const QString& aInterfaceId, const QString& aClassName);
    void setInitializeResult(bool aResult);
    // The lines of the events list, oldest first.
    QStringList eventLines() const;

public slots:
    void addEvent(int aType, int aArgumentCount);
    void addNote(const QString& aText);

protected:
    void closeEvent(QCloseEvent* aEvent) override;

private:
    QLabel* mFile = nullptr;
    QLabel* mInterface = nullptr;
    QLabel* mClass = nullptr;
    QLabel* mInitialize = nullptr;
    QListWidget* mEvents = nullptr;
};
