/*
 * Builds a status window from a form of four labels above a growing list of timestamped lines. The
 * setters overwrite the labels, which start out as placeholders, while addEvent formats its
 * numbers and hands the text to addNote, the one place that appends to the list. eventLines reads
 * the same widget back, so no second copy of the lines has to be kept in step.
 */
#include "HostWindow.h"

#include "host/TlEvent.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QTime>
#include <QVBoxLayout>

HostWindow::HostWindow(QWidget* aParent) : QWidget(aParent)
{
    setWindowTitle(QStringLiteral("tlhost"));
    setObjectName(QStringLiteral("hostWindow"));
    auto* form = new QFormLayout;
    mFile = new QLabel(QStringLiteral("-"));
    mInterface = new QLabel(QStringLiteral("-"));
    mClass = new QLabel(QStringLiteral("-"));
    mInitialize = new QLabel(QStringLiteral("not called"));
    // These texts come from the loaded file, so plain text keeps a QLabel from rendering one that
    // looks like markup.
    for (QLabel* label : {mFile, mInterface, mClass, mInitialize}) {
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    form->addRow(QStringLiteral("Plug-in:"), mFile);
    form->addRow(QStringLiteral("Interface id:"), mInterface);
    form->addRow(QStringLiteral("Class:"), mClass);
    form->addRow(QStringLiteral("initialize:"), mInitialize);
    mEvents = new QListWidget;
    mEvents->setObjectName(QStringLiteral("events"));
    // The labels and the list are made without a parent; the layout set on this window hands them
    // to it for deletion.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("Events received:")));
    layout->addWidget(mEvents, 1);
    resize(460, 320);
}

void HostWindow::setPlugin(const QString& aFile, const QString& aInterfaceId, const QString& aClassName)
{
    mFile->setText(aFile);
    mInterface->setText(aInterfaceId);
    mClass->setText(aClassName);
}

void HostWindow::setInitializeResult(bool aResult)
{
    mInitialize->setText(aResult ? QStringLiteral("true") : QStringLiteral("false"));
}

QStringList HostWindow::eventLines() const
{
    QStringList lines;
    for (int i = 0; i < mEvents->count(); ++i)
        lines.append(mEvents->item(i)->text());
    return lines;
}

void HostWindow::addEvent(int aType, int aArgumentCount)
{
    // Names and counts only: the arguments of Start carry the sign-in token.
    addNote(QStringLiteral("%1 (%2), %3 argument(s)")
                .arg(Tl::Event::typeName(aType))
                .arg(aType)
                .arg(aArgumentCount));
}

void HostWindow::addNote(const QString& aText)
{
    // The time becomes part of the stored text, so eventLines returns it as well: "loaded" added
    // at five past two reads "14:05:00 loaded".
    mEvents->addItem(QTime::currentTime().toString(QStringLiteral("HH:mm:ss ")) + aText);
    mEvents->scrollToBottom();
}

void HostWindow::closeEvent(QCloseEvent* aEvent)
{
    aEvent->accept();
    QCoreApplication::quit();
}
