#pragma once
// The clipboard as the conversation and call views use it: copying messages and texts, and
// taking pasted images and PDF documents into files. Pasted files go to a folder of this user's
// own under the temporary location ("pasted_image_<stamp>.png", "pasted_document_<stamp>.pdf")
// and stay there.
//
// Threading: main thread only (the clipboard is a GUI object). Views create one each.
#include <QObject>
#include <QString>
#include <QStringList>

class ClipboardHelper : public QObject
{
    Q_OBJECT

public:
    explicit ClipboardHelper(QObject* parent = nullptr);

    // URLs together with text: files copied in a file manager.
    Q_INVOKABLE bool hasFileUrl();
    // An image or PDF data, and no URLs.
    Q_INVOKABLE bool hasClipboardFile();
    // The path of the file written, empty when there is nothing to save or it cannot be saved.
    Q_INVOKABLE QString saveClipboardFileToTemp();
    Q_INVOKABLE QString getText();
    Q_INVOKABLE void copyMessagesInsideTheClipboard(QStringList listTag, int chatDBID);
    // True when the text reached the system clipboard; false without one.
    Q_INVOKABLE bool copyText(QString aText);

    // The folder pasted files go to; empty when it cannot be made or is not safely the user's.
    static QString pastedFilesFolder();
};
