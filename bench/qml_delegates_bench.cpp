// A chat of 200 received 4000 x 3000 photos, each a ChatImageExternal row of the message list,
// scrolled from its first row to its last, one step a frame, on the benchmark's own Xvfb: the
// longest stall of the main thread between two frames and the resident memory gained over the
// scroll, beside a plain ListView of Image rows showing the same files with the same sourceSize
// (540 wide, loaded synchronously) scrolled alike. Each side has files of its own, so that
// neither finds the other's pictures in the pixmap cache; the files are written once, outside
// the timed part, each side starts with the pixmap cache empty, and what one side freed goes back
// to the system before the other starts.
//
// A chat's message list of 20,000 rows of every kind and direction (texts, pictures, videos, voice
// messages, files, contact cards, positions, missed calls and group notices, their files not
// here), each row the conversation list's delegate for its role with the list's bindings, scrolled
// through 5,000 rows two rows a frame on both sides (their rows differ in height, so a step in
// pixels would give the two sides different numbers of frames): the 95th percentile of the frame
// intervals, beside a plain ListView of read-only TextEdit rows with the same texts. And 1,000 such rows made and laid out
// at once, with the resident memory they take (each case measured by this program run again for
// it alone), beside the same 1,000 rows drawn as the list draws them, each part the plainest Qt
// Quick item bound to the same roles: the same bubbles, texts, icons, placeholders, download
// buttons, pills, quotes and ticks, of the same sizes, in every kind, direction and state these
// rows have, and nothing the list does not draw for them (the parts few rows show made only
// where they show); and that reference beside 1,000 TextEdit rows.
//
// The long chat of the large profile: 100,000 texts received from bob, a fifth of them with a link,
// each converted as the model manager converts a stored text (escaped for display, then its links
// made anchors by the manager's own link markup), in the conversation list's text delegates with
// the list's bindings; scrolled through 5,000 rows one step a frame (the 95th percentile of the
// frame intervals) and 1,000 of them made and laid out at once, beside a plain ListView of
// read-only TextEdit rows showing the same converted texts as rich text. Beside the same reference,
// the floor of those 1,000 rows: the least a received text row is made of (its click area, a bubble
// as wide as its text, the rich text laid out to find that width and then at it, and the time
// label), each part the plainest Qt Quick item.
#include "ViewProfile.h"
#include "XvfbServer.h"

#include "host/TlApplication.h"
#include "managers/ModelManager.h"
#include "plugin/TalvoroChat.h"
#include "models/Message.h"
#include "models/MessageList.h"
#include "models/ZevUtility.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <private/qquickpixmapcache_p.h>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr int photos = 200;

const char* const ourRows = R"(
import QtQuick
import QtQuick.Window
import velkora.types 1.0
import "qrc:/qt/qml/chat/qml/Chat" as Chat
Window {
    width: 600
    height: 900
    visible: true
    ListView {
        objectName: "list"
        anchors.fill: parent
        model: photoPaths
        delegate: Chat.ChatImageExternal {
            imagePath: modelData
            imageSourceUrl: "file://" + modelData
            fileName: "photo.jpg"
            fileState: Message.Available
            text: ""
            group: false
        }
    }
}
)";

const char* const plainRows = R"(
import QtQuick
import QtQuick.Window
Window {
    width: 600
    height: 900
    visible: true
    ListView {
        objectName: "list"
        anchors.fill: parent
        model: photoPaths
        delegate: Item {
            width: ListView.view.width
            height: image.height + 30
            Image {
                id: image
                x: 35
                y: 5
                source: "file://" + modelData
                sourceSize.width: 540
                width: Math.min(270, implicitWidth)
                height: implicitWidth > 0 ? width * implicitHeight / implicitWidth : 100
                asynchronous: false
            }
        }
    }
}
)";

constexpr int mixedRows = 20000;
constexpr int scrolledRows = 5000;
constexpr int createdRows = 1000;

// The conversation list's choice of delegate by role and its bindings, over "messages".
const char* const mixedChoices = R"(
        delegate: DelegateChooser {
            role: "role"
            DelegateChoice { roleValue: "0out"; Chat.ChatMessagePersonal {
                sn: model.sn; tag: model.tag; src: model.src; time: model.time; reply: model.parent_sn !== -1
                reply_text: model.parent_msg; reply_user: model.parent_user; date: model.separator
                padding: model.previousMessageIsMine ? 2 : 6; group: model.is_group; flag: model.flag
                text: model.msgConverted; isEdited: model.isEdited; isDeleted: model.isDeleted } }
            DelegateChoice { roleValue: "0in"; Chat.ChatMessageExternal {
                sn: model.sn; tag: model.tag; src: model.src; time: model.time; reply: model.parent_sn !== -1
                reply_text: model.parent_msg; reply_user: model.parent_user; date: model.separator
                padding: model.previousMessageIsMine ? 2 : 6; group: model.is_group
                initial_avatar: model.avatarUID; username: model.username; show_group_info: model.showGroupInfo
                text: model.msgConverted; isEdited: model.isEdited; isDeleted: model.isDeleted } }
            DelegateChoice { roleValue: "1out"; Chat.ChatImagePersonal {
                sn: model.sn; tag: model.tag; time: model.time; date: model.separator; group: model.is_group
                padding: model.previousMessageIsMine ? 2 : 6; flag: model.flag; text: model.msg
                imagePath: model.filePath; imageSourceUrl: model.filePathUrl; fileName: model.fileName
                fileState: model.fileState; fileDate: model.fileDate; contentLoading: model.contentLoading } }
            DelegateChoice { roleValue: "1in"; Chat.ChatImageExternal {
                sn: model.sn; tag: model.tag; src: model.src; time: model.time; date: model.separator
                padding: model.previousMessageIsMine ? 2 : 6; group: model.is_group
                initial_avatar: model.avatarUID; username: model.username; show_group_info: model.showGroupInfo
                text: model.msg; imagePath: model.filePath; imageSourceUrl: model.filePathUrl; fileName: model.fileName
                fileState: model.fileState; contentLoading: model.contentLoading } }
            DelegateChoice { roleValue: "2out"; Chat.ChatVideoPersonal {
                sn: model.sn; tag: model.tag; time: model.time; date: model.separator; group: model.is_group
                padding: model.previousMessageIsMine ? 2 : 6; flag: model.flag; text: model.msg
                imagePath: model.filePath; thumbPath: model.fileThumb; thumbExists: model.fileThumbExists
                fileName: model.fileName; fileState: model.fileState; fileDate: model.fileDate; contentLoading: model.contentLoading } }
            DelegateChoice { roleValue: "2in"; Chat.ChatVideoExternal {
                sn: model.sn; tag: model.tag; src: model.src; time: model.time; date: model.separator
                padding: model.previousMessageIsMine ? 2 : 6; group: model.is_group
                initial_avatar: model.avatarUID; username: model.username; show_group_info: model.showGroupInfo
                text: model.msg; imagePath: model.filePath; thumbPath: model.fileThumb; thumbExists: model.fileThumbExists
                fileName: model.fileName; fileState: model.fileState; contentLoading: model.contentLoading } }
            DelegateChoice { roleValue: "3out"; Chat.ChatAudioPersonal {
                sn: model.sn; tag: model.tag; time: model.time; date: model.separator; group: model.is_group
                padding: model.previousMessageIsMine ? 2 : 6; flag: model.flag; fileName: model.fileName
                fileState: model.fileState; fileDate: model.fileDate; contentLoading: model.contentLoading
                duration: model.duration; position: model.position; isPlaying: model.audioState; waveformValues: model.waveform } }
            DelegateChoice { roleValue: "3in"; Chat.ChatAudioExternal {
                sn: model.sn; tag: model.tag; src: model.src; time: model.time; date: model.separator
                padding: model.previousMessageIsMine ? 2 : 6; group: model.is_group
                initial_avatar: model.avatarUID; username: model.username; show_group_info: model.showGroupInfo
                fileName: model.fileName; fileState: model.fileState; contentLoading: model.contentLoading
                duration: model.duration; position: model.position; isPlaying: model.audioState; waveformValues: model.waveform } }
            DelegateChoice { roleValue: "4out"; Chat.ChatFilePersonal {
                sn: model.sn; tag: model.tag; time: model.time; date: model.separator; group: model.is_group
                padding: model.previousMessageIsMine ? 2 : 6; flag: model.flag; text: model.msg
                filePath: model.filePath; fileName: model.fileName; fileSize: model.fileSize; fileState: model.fileState
                fileDate: model.fileDate; contentLoading: model.contentLoading } }
            DelegateChoice { roleValue: "4in"; Chat.ChatFileExternal {
                sn: model.sn; tag: model.tag; src: model.src; time: model.time; date: model.separator
                padding: model.previousMessageIsMine ? 2 : 6; group: model.is_group
                initial_avatar: model.avatarUID; username: model.username; show_group_info: model.showGroupInfo
                text: model.msg; filePath: model.filePath; fileName: model.fileName; fileSize: model.fileSize
                fileState: model.fileState; contentLoading: model.contentLoading } }
            DelegateChoice { roleValue: "5out"; Chat.ChatPositionPersonal {
                sn: model.sn; tag: model.tag; time: model.time; date: model.separator; group: model.is_group
                padding: model.previousMessageIsMine ? 2 : 6; flag: model.flag; text: model.msg
                latitude: model.latitude; longitude: model.longitude } }
            DelegateChoice { roleValue: "5in"; Chat.ChatPositionExternal {
                sn: model.sn; tag: model.tag; src: model.src; time: model.time; date: model.separator
                padding: model.previousMessageIsMine ? 2 : 6; group: model.is_group
                initial_avatar: model.avatarUID; username: model.username; show_group_info: model.showGroupInfo
                text: model.msg; latitude: model.latitude; longitude: model.longitude } }
            DelegateChoice { roleValue: "6out"; Chat.ChatContactPersonal {
                sn: model.sn; tag: model.tag; time: model.time; date: model.separator; group: model.is_group
                padding: model.previousMessageIsMine ? 2 : 6; flag: model.flag; text: model.msg
                name: model.vcfName; number: model.vcfNumber; contentLoading: model.contentLoading } }
            DelegateChoice { roleValue: "6in"; Chat.ChatContactExternal {
                sn: model.sn; tag: model.tag; src: model.src; time: model.time; date: model.separator
                padding: model.previousMessageIsMine ? 2 : 6; group: model.is_group
                initial_avatar: model.avatarUID; username: model.username; show_group_info: model.showGroupInfo
                text: model.msg; name: model.vcfName; number: model.vcfNumber; contentLoading: model.contentLoading } }
            DelegateChoice { roleValue: "20"; Chat.ChatGenericMessage { text: model.msg; date: model.separator } }
            DelegateChoice { roleValue: "50"; Chat.ChatMissedCall {
                time: model.time; date: model.separator; group: model.is_group
                padding: model.previousMessageIsMine ? 2 : 6 } }
        }
)";

// Each kind of row as the list shows it for these rows (their files not here), each part the
// plainest Qt Quick item, bound to the same roles: a row with its click area, the day's pill
// above the first row of a day, and a bubble of the list's colours and sizes, received ones on
// the left (further in for a group) and sent ones on the right, holding what the kind shows: the
// rich text, with the answered message's quote (its border, author and text) where it answers
// one; a picture's blank placeholder under the round download button (circle and arrow); a
// video's blank square, with that button; a voice message's download button and its position and
// duration; a file's tile in its type's colour with the type's icon, the name, the size and the
// download button; the contact card's circle with the person icon, the name and the number; the
// position card's three lines; the missed call's box with its icon and two lines. Sent rows show
// the download button only where the list does (a file being sent or fetched, or one that still
// has to travel), and a delivery tick by the message's flag beside the time. A received row shows
// the sender's avatar and name where the list shows them. The notice is its sentence on a pill.
// The parts few rows show (the day's pill, the sender, the quote) are made, as the list makes
// them, only in the rows that show them, by a Loader. It is the reference of mixed_rows_create.
QByteArray leastMixedChoices()
{
    // What the list shows of a row of kind aRole around aBubble (the bubble's size and what it
    // holds): the click area, the day's pill, the sender in a received row that may show one,
    // the time label aTimeBottom above the bubble's foot and the delivery tick of a sent row.
    // The day's pill at the top of a row that opens a day.
    const QByteArray day = R"(
                Loader {
                    id: day
                    width: parent.width
                    height: item ? item.height : 0
                    active: messages.getSeparator(index) !== ""
                    sourceComponent: Item {
                        height: date.implicitHeight + 20
                        Rectangle {
                            anchors.horizontalCenter: parent.horizontalCenter
                            y: 8; width: date.implicitWidth + 20; height: date.implicitHeight + 10; radius: height / 2
                            color: "#14d1d2d4"
                            Text { id: date; anchors.centerIn: parent; text: messages.getSeparator(index)
                                   font.bold: true; font.pixelSize: 12; color: "#d1d2d4" }
                        }
                    }
                }
)";
    const auto row = [&day](const QByteArray& aRole, bool aSent, bool aSender, const QByteArray& aBubble, int aTimeBottom) {
        QByteArray choice = "            DelegateChoice { roleValue: \"" + aRole + "\"; Item {\n" R"(
                id: row
                width: ListView.view ? ListView.view.width : 0
                height: bubble.y + bubble.height + 1
                MouseArea { anchors.fill: row; acceptedButtons: Qt.LeftButton | Qt.RightButton }
)" + day;
        if (aSender)
            choice += R"(
                Loader {
                    id: sender
                    y: day.height + 4
                    height: item ? item.height : 0
                    active: model.is_group && messages.showGroupInfo(index)
                    sourceComponent: Item {
                        height: name.implicitHeight
                        Text { id: name; x: bubble.x + 8; text: model.username; font.bold: true; font.pixelSize: 14; color: "#d1d2d4" }
                        Rectangle {
                            x: 25; y: -4; width: 32; height: 32; radius: 16; color: "#5e3f85"
                            Text { anchors.centerIn: parent; text: model.avatarUID; font.pixelSize: 12; color: "white" }
                        }
                    }
                }
)";
        choice += "                Rectangle {\n                    id: bubble\n";
        choice += aSender ? "                    y: sender.y + sender.height + (messages.previousMessageIsMine(index) ? -3 : 1)\n"
                          : "                    y: day.height + (messages.previousMessageIsMine(index) ? 1 : 5)\n";
        choice += aSent ? "                    x: row.width - width - (model.is_group ? 50 : 30)\n                    color: \"#436c87\"\n"
                        : "                    x: model.is_group ? 70 : 30\n                    color: \"#272f37\"\n";
        choice += aBubble;
        choice += "                    Text { id: time; x: bubble.width - width - " + QByteArray(aSent ? "27" : "10") +
                  "; y: bubble.height - height - " + QByteArray::number(aTimeBottom) +
                  "\n                           text: model.time; font.pixelSize: 9; color: \"#aaaaaa\" }\n";
        if (aSent)
            choice += R"(                    Image {
                        x: bubble.width - 22; y: bubble.height - 17; width: 14; height: 11; fillMode: Image.PreserveAspectFit
                        source: model.flag === 0 ? "qrc:/icons/flag_read_downloaded" : model.flag === 1 ? "qrc:/icons/flag_read"
                              : model.flag === 2 ? "qrc:/icons/flag_downloaded" : model.flag === 3 ? "qrc:/icons/flag_delivered"
                              : model.flag === 4 ? "qrc:/icons/flag_sent" : "qrc:/icons/flag_to_send"
                    }
)";
        choice += "                }\n            } }\n";
        return choice;
    };
    // The round download button, aSize square at aX, aY, its arrow aMargins in, shown while aShown.
    const auto button = [](const char* aX, const char* aY, int aSize, int aMargins, const QByteArray& aShown) {
        return "                    Item {\n                        x: " + QByteArray(aX) + "; y: " + QByteArray(aY) +
               "; width: " + QByteArray::number(aSize) + "; height: " + QByteArray::number(aSize) +
               "\n                        visible: " + aShown +
               "\n                        Rectangle { x: 3; y: 3; width: " + QByteArray::number(aSize - 6) + "; height: " +
               QByteArray::number(aSize - 6) + "; radius: " + QByteArray::number((aSize - 6) / 2) +
               "; color: \"black\"; opacity: 0.25 }"
               "\n                        Image { x: " + QByteArray::number(aMargins) + "; y: " + QByteArray::number(aMargins) +
               "; width: " + QByteArray::number(aSize - 2 * aMargins) + "; height: " + QByteArray::number(aSize - 2 * aMargins) +
               "; source: \"qrc:/icons/arrow.down.svg\"\n"
               "                                sourceSize.width: 100; sourceSize.height: 100; fillMode: Image.PreserveAspectFit }\n"
               "                    }\n";
    };
    // When the download button shows: a received file while it is not here; a sent one while it
    // travels, while it is here and not sent yet, or while it is sent and not here.
    const QByteArray receivedShown = "model.fileState !== 2";
    const QByteArray sentShown = "model.fileState === 1 || model.fileState === 3 || (model.fileState === 2) === (model.fileDate === \"\")";
    // (A sent text's bubble leaves room for the tick beside the time.)
    const auto text = [](bool aSent) {
        return QByteArray(R"(
                    width: Math.min(row.width * 0.7, Math.max(body.naturalWidth + time.implicitWidth + )") +
               (aSent ? "42" : "23") + R"(, 100)) + 16
                    height: body.y + Math.max(body.height + 6, time.height + 2)
                    radius: 6
                    Loader {
                        id: quote
                        x: 8; y: 5; width: bubble.width - 16
                        height: item ? item.height : 0
                        active: model.parent_sn !== -1
                        sourceComponent: Rectangle {
                            height: author.height + line.height + 16; radius: 10; color: "#33000000"
                            Rectangle { width: 4; height: parent.height; radius: 2; color: )" +
               (aSent ? "\"#578caf\"" : "\"#333d47\"") + R"( }
                            Text { id: author; x: 14; y: 8; text: model.parent_user; font.bold: true; font.pixelSize: 14; color: "#d1d2d4" }
                            Text { id: line; x: 14; y: author.y + author.height; width: parent.width - 22; elide: Text.ElideRight
                                   text: model.parent_msg; font.pixelSize: 14; color: "#d1d2d4" }
                        }
                    }
                    TextEdit {
                        id: body
                        property real naturalWidth: 0
                        x: 8; y: (quote.item ? quote.y + quote.height : 0) + 2; width: 1000000
                        Component.onCompleted: {
                            naturalWidth = contentWidth
                            width = Qt.binding(() => bubble.width - time.width - )" + QByteArray(aSent ? "58" : "39") + R"()
                        }
                        readOnly: true
                        wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                        textFormat: TextEdit.RichText
                        font.pixelSize: 14; color: "#d1d2d4"
                        text: "<span style='white-space: pre-wrap;'>" + model.msgConverted + "</span>"
                    }
)";
    };
    // The picture is drawn once its file is here (a sent one also while it is being sent).
    const auto picture = [&button](bool aSent, const QByteArray& aShown) {
        return R"(
                    width: 280; height: )" + QByteArray(aSent ? "298" : "299") + R"(; radius: 10
                    Image { x: 90; y: 5; width: 100; height: 100; sourceSize.width: 540
                            source: )" + QByteArray(aSent ? "model.fileState === 2 || model.fileState === 3" : "model.fileState === 2") +
               R"( ? model.filePathUrl : "qrc:/icons/null.svg" }
)" + button("115", "115", 50, 12, aShown);
    };
    const auto video = [&button](bool aSent, const QByteArray& aShown) {
        return R"(
                    width: 260; height: )" + QByteArray(aSent ? "278" : "279") + R"(; radius: 10
                    Image { x: 5; y: 5; width: 250; height: 250; fillMode: Image.PreserveAspectCrop; asynchronous: true
                            source: model.fileThumbExists ? model.fileThumb : "qrc:/icons/null.svg" }
)" + button("105", "105", 50, 12, aShown);
    };
    const auto voice = [&button](bool aSent, const QByteArray& aShown) {
        return R"(
                    width: 280; height: 70; radius: 10
)" + button("8", "10", 50, 12, aShown) + R"(
                    Text { id: position; x: )" + QByteArray(aSent ? "16" : "66") + R"(; y: 48
                           text: ("0" + Math.floor(model.position / 60000)).slice(-2) + ":" + ("0" + Math.floor(model.position / 1000) % 60).slice(-2)
                           font.pixelSize: 10; color: "#aaaaaa" }
                    Text { id: bar; x: position.x + position.width + 5; y: 48; text: "|"; font.pixelSize: 10; color: "#aaaaaa" }
                    Text { x: bar.x + bar.width + 5; y: 48
                           text: ("0" + Math.floor(model.duration / 60000)).slice(-2) + ":" + ("0" + Math.floor(model.duration / 1000) % 60).slice(-2)
                           font.pixelSize: 10; color: "#aaaaaa" }
)";
    };
    const auto file = [&button](bool aSent, const QByteArray& aShown) {
        QByteArray content = R"(
                    width: 280; height: )" + QByteArray(aSent ? "78" : "83") + R"(; radius: 10
                    Rectangle {
                        id: tile
                        x: 4; y: )" + QByteArray(aSent ? "0" : "4") + R"(; width: 272; height: 60; radius: 8
                        color: )" + QByteArray(aSent ? "\"transparent\"" : "\"#4d4d4d\"") + R"(
                        Image { x: 12; y: 12; width: 36; height: 36; source: "qrc:/icons/gen.png"; fillMode: Image.PreserveAspectFit }
                        Text { id: fileName; x: 60; y: 30 - height; width: 152; text: model.fileName; elide: Text.ElideRight
                               font.pixelSize: 14; font.bold: true; color: "#d1d2d4" }
                        Text { x: 60; y: 30; width: 152; font.pixelSize: 14; color: "#d1d2d4"
                               text: model.fileSize < 1024 ? model.fileSize + "B" : model.fileSize < 1048576 ? (model.fileSize / 1024).toFixed(1) + "kB"
                                   : (model.fileSize / 1048576).toFixed(1) + "MB" }
)" + button("222", "10", 40, 8, aShown);
        content.replace("\n                    Item {", "\n                        Item {");
        return content + "                    }\n";
    };
    const QByteArray position = R"(
                    width: coordinate.implicitWidth + 20; height: 100; radius: 10
                    Text { id: title; x: 10; y: 17; text: "📌 Position"; font.pixelSize: 14; font.bold: true; color: "#d1d2d4" }
                    Text { id: coordinate; x: 10; y: title.y + title.height
                           text: "Coordinate: " + model.latitude + " - " + model.longitude; font.pixelSize: 14; color: "#d1d2d4" }
                    Text { x: 10; y: coordinate.y + coordinate.height; text: "Double click to open it"
                           font.pixelSize: 12; font.italic: true; color: "#d1d2d4" }
)";
    const QByteArray contact = R"(
                    width: 200; height: 90; radius: 10
                    Rectangle {
                        x: 10; y: 16; width: 50; height: 50; radius: 25; color: "#33000000"
                        Image { anchors.centerIn: parent; width: 26; height: 26; source: "qrc:/icons/person.fill.dark.svg"
                                fillMode: Image.PreserveAspectFit }
                    }
                    Text { id: contactName; x: 70; y: 22; width: 130; text: model.vcfName; elide: Text.ElideRight
                           font.pixelSize: 14; font.bold: true; color: "#d1d2d4" }
                    Text { x: 70; y: contactName.y + contactName.height + 5; width: 130; text: model.vcfNumber; elide: Text.ElideRight
                           font.pixelSize: 14; color: "#d1d2d4" }
)";
    const QByteArray missed = R"(
                    width: 280; height: 90; radius: 10
                    Rectangle {
                        x: 4; y: 4; width: 272; height: 60; radius: 8; color: "#33000000"
                        Image { x: 16; y: 16; width: 28; height: 28; source: "qrc:/icons/missed.svg"; fillMode: Image.PreserveAspectFit }
                        Text { id: missedCall; x: 60; y: 13; width: 212; text: "Missed call"; elide: Text.ElideRight
                               font.pixelSize: 14; font.bold: true; color: "#d1d2d4" }
                        Text { x: 60; y: missedCall.y + missedCall.height; width: 212; text: "Click to call back"; elide: Text.ElideRight
                               font.pixelSize: 14; color: "#d1d2d4" }
                    }
)";
    QByteArray choices = "        delegate: DelegateChooser {\n            role: \"role\"\n";
    for (const bool sent : {false, true}) {
        const QByteArray suffix = sent ? "out" : "in";
        const QByteArray& shown = sent ? sentShown : receivedShown;
        choices += row("0" + suffix, sent, !sent, text(sent), 4);
        choices += row("1" + suffix, sent, !sent, picture(sent, shown), 8);
        choices += row("2" + suffix, sent, !sent, video(sent, shown), 8);
        choices += row("3" + suffix, sent, !sent, voice(sent, shown), 10);
        choices += row("4" + suffix, sent, !sent, file(sent, shown), 8);
        choices += row("5" + suffix, sent, !sent, position, 4);
        choices += row("6" + suffix, sent, !sent, contact, 4);
    }
    choices += row("50", false, false, missed, 6);
    choices += R"(            DelegateChoice { roleValue: "20"; Item {
                id: notice
                width: ListView.view ? ListView.view.width : 0
                height: day.height + pill.height + 20
)" + day + R"(
                Rectangle {
                    id: pill
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: day.height + 8
                    width: Math.min(notice.width - 40, sentence.implicitWidth + 30)
                    height: sentence.implicitHeight + 14
                    radius: 20
                    color: "#33000000"
                    Text { id: sentence; x: 15; y: 7; width: pill.width - 15; wrapMode: Text.WordWrap; text: model.msg
                           font.pixelSize: 14; color: "#d1d2d4" }
                }
            } }
        }
)";
    return choices;
}

// The same rows' texts in read-only TextEdit rows.
const char* const plainChoice = R"(
        delegate: TextEdit {
            width: ListView.view ? ListView.view.width : 0
            readOnly: true
            wrapMode: TextEdit.Wrap
            text: model.msg !== "" ? model.msg : model.fileName !== "" ? model.fileName : model.time
            topPadding: 8
            bottomPadding: 8
        }
)";

QByteArray mixedDocument(const char* aDelegate)
{
    return QByteArray(R"(
import QtQuick
import QtQuick.Window
import Qt.labs.qmlmodels
import "qrc:/qt/qml/chat/qml/Chat" as Chat
Window {
    width: 800
    height: 900
    visible: true
    color: "#101820"
    ListView {
        objectName: "list"
        anchors.fill: parent
        model: messages
        reuseItems: false
)") + aDelegate + "    }\n}\n";
}

// aCount rows of every kind and direction in turn, in a person chat and a group, some answering
// the row before them; their preparation done, as the model manager leaves it.
std::unique_ptr<MessageList> mixedMessages(int aCount)
{
    static const int kinds[] = {0, 1, 2, 3, 4, 5, 6, 50, 21};
    auto list = std::make_unique<MessageList>(7001, nullptr, nullptr);
    QList<MessagePtr> messages;
    messages.reserve(aCount);
    const QDateTime start(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
    for (int i = 0; i < aCount; ++i) {
        const int kind = kinds[i % 9];
        const bool outgoing = (i / 9) % 2 == 1 && kind != 50 && kind != 21;
        const bool group = (i / 18) % 2 == 1;
        const bool reply = i % 7 == 3 && kind != 50 && kind != 21;
        const QString text = kind == 0 ? QStringLiteral("Message %1 of the mixed chat, with a few words more to wrap").arg(i)
                                       : kind == 21 ? QStringLiteral("Bob Baker joined the group") : QString();
        const QString fileName = kind >= 1 && kind <= 4 ? QStringLiteral("file-%1.%2").arg(i).arg(kind == 3 ? "wav" : "bin") : QString();
        const QString time = start.addSecs(qint64(i) * 90).toString(Qt::ISODateWithMs);
        auto message = std::make_shared<Message>(
            aCount - i, kind, text, QStringLiteral("m%1").arg(i), reply ? aCount - i + 1 : -1, 7001, outgoing ? 101 : 102,
            outgoing ? 102 : 101, 0, false, fileName, fileName.isEmpty() ? 0 : 4096, QString(), QString(),
            kind == 6 ? QStringLiteral("BEGIN:VCARD\nFN:Paolo Rossi\nTEL:+39 333 1234567\nEND:VCARD") : QString(),
            QStringLiteral("alice"), time, outgoing, group, QStringLiteral("Bob Baker"),
            kind == 5 ? QStringLiteral("45.5") : QString(), kind == 5 ? QStringLiteral("-9.2") : QString(),
            reply ? QStringLiteral("the message before") : QString(), QString(), reply ? QStringLiteral("Bob Baker") : QString(),
            reply ? 0 : -1, -1, nullptr);
        if (kind == 0)
            message->setMsgConverted(ZevUtility::escapedForDisplay(text));
        if (kind == 6) {
            message->setVcfName(QStringLiteral("Paolo Rossi"));
            message->setVcfNumber(QStringLiteral("+39 333 1234567"));
        }
        message->setContentLoading(false);
        messages.append(message);
    }
    // Newest at row 0, as the list keeps them.
    std::reverse(messages.begin(), messages.end());
    list->setMessages(messages);
    return list;
}

} // namespace

// The model manager's link markup, the one a stored text goes through when its chat is read.
class ModelManagerTestAccess
{
public:
    static QString withLinks(const QString& aEscaped) { return ModelManager::convertLinksToHtml(aEscaped).first; }
};

namespace {

constexpr int textRows = 100000;

// The long chat's aCount texts as the large profile stores them, every fifth with a link; newest
// at row 0.
std::unique_ptr<MessageList> textMessages(int aCount)
{
    auto list = std::make_unique<MessageList>(7001, nullptr, nullptr);
    QList<MessagePtr> messages;
    messages.reserve(aCount);
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < aCount; ++i) {
        const QString text = i % 5 == 2
                                 ? QStringLiteral("Earlier message %1 of the long chat, the notes are at "
                                                  "https://www.example.com/notes?page=%1&view=full")
                                       .arg(i + 1)
                                 : QStringLiteral("Earlier message %1 of the long chat").arg(i + 1);
        const QString time = start.addSecs(i).toString(Qt::ISODateWithMs);
        auto message = std::make_shared<Message>(
            200000 + i, 0, text, QStringLiteral("view-profile-%1").arg(200000 + i), -1, 102, 102, 101, 0, false,
            QString(), 0, QString(), QString(), QString(), QStringLiteral("alice"), time, false, false,
            QStringLiteral("Bob Baker"), QString(), QString(), QString(), QString(), QString(), -1, -1, nullptr);
        message->setMsgConverted(ModelManagerTestAccess::withLinks(ZevUtility::escapedForDisplay(text)));
        message->setContentLoading(false);
        messages.append(message);
    }
    std::reverse(messages.begin(), messages.end());
    list->setMessages(messages);
    return list;
}

// The same converted texts in read-only TextEdit rows, links and all.
const char* const plainTextChoice = R"(
        delegate: TextEdit {
            width: ListView.view ? ListView.view.width : 0
            readOnly: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.RichText
            text: model.msgConverted
            topPadding: 8
            bottomPadding: 8
        }
)";

// The least a received text row is made of, each part the plainest Qt Quick item: the row, its
// click area, the bubble as wide as its text (up to 0.7 of the row), the rich text laid out to
// find that width and then at it, and the time label beside it; bound to the same roles.
const char* const leastTextChoice = R"(
        delegate: Item {
            id: row
            width: ListView.view ? ListView.view.width : 0
            height: bubble.height + 6
            MouseArea {
                anchors.fill: row
                acceptedButtons: Qt.LeftButton | Qt.RightButton
            }
            Rectangle {
                id: bubble
                x: 30
                y: 5
                radius: 6
                color: "#2b3a4a"
                width: Math.min(row.width * 0.7, body.naturalWidth + time.implicitWidth + 10) + 16
                height: body.height + 6
                TextEdit {
                    id: body
                    property real naturalWidth: 0
                    x: 8
                    y: 2
                    width: 1000000
                    Component.onCompleted: {
                        naturalWidth = contentWidth
                        width = Qt.binding(() => bubble.width - 16 - time.implicitWidth - 10)
                    }
                    readOnly: true
                    wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                    textFormat: TextEdit.RichText
                    text: "<span style='white-space: pre-wrap;'>" + model.msgConverted + "</span>"
                }
                Text {
                    id: time
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 2
                    text: model.time
                    font.pixelSize: 9
                }
            }
        }
)";

double percentile95(std::vector<double> aValues)
{
    if (aValues.empty())
        return 0;
    std::sort(aValues.begin(), aValues.end());
    return aValues[std::min(aValues.size() - 1, std::size_t(double(aValues.size()) * 0.95))];
}

bool waitFor(const std::function<bool()>& aCondition, int aMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!aCondition()) {
        if (clock.elapsed() > aMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// One 4000 x 3000 photo-like JPEG (gradients and bands, so that it compresses as a photo does
// rather than as a flat colour), copied under photos names in aFolder.
QStringList writePhotos(const QString& aFolder, const QString& aPrefix)
{
    const QString first = aFolder + QLatin1Char('/') + aPrefix + QStringLiteral("-0.jpg");
    if (!QFile::exists(first)) {
        QImage image(4000, 3000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb((x * 255) / 4000, (y * 255) / 3000, ((x / 37 + y / 23) % 7) * 36);
        }
        if (!image.save(first, "JPEG", 85))
            throw std::runtime_error("cannot write the photos");
    }
    QStringList paths{first};
    for (int i = 1; i < photos; ++i) {
        const QString path = aFolder + QLatin1Char('/') + aPrefix + QStringLiteral("-%1.jpg").arg(i);
        if (!QFile::exists(path) && !QFile::copy(first, path))
            throw std::runtime_error("cannot copy the photos");
        paths.append(path);
    }
    return paths;
}

struct Environment
{
    Environment()
    {
        if (!display.Ready()) {
            std::fprintf(stderr, "Xvfb: %s\n", display.Error().c_str());
            throw std::runtime_error("no X server");
        }
        display.Export();
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QSG_RENDER_LOOP", "basic");
        ViewProfile::prepare(home.path(), QStringLiteral("signed-out"));
        static int argc = 1;
        static char name[] = "qml_delegates_bench";
        static char* argv[] = {name, nullptr};
        Tl::Application::Options options;
        options.lockFolder = home.path() + QStringLiteral("/locks");
        app = std::make_unique<Tl::Application>(argc, argv, options);
        QCoreApplication::setOrganizationName(QStringLiteral("Talvoro"));
        QCoreApplication::setApplicationVersion(QStringLiteral("4.12.7"));
        plugin = std::make_unique<TalvoroChat>();
        plugin->startServices();
        engine = std::make_unique<QQmlEngine>();
        plugin->attachEngine(engine.get());
        QDir().mkpath(home.path() + QStringLiteral("/photos"));
    }
    ~Environment()
    {
        engine.reset();
        plugin.reset();
        app.reset();
    }

    XvfbServer display{"1280x1024x24"};
    QTemporaryDir home;
    std::unique_ptr<Tl::Application> app;
    std::unique_ptr<TalvoroChat> plugin;
    std::unique_ptr<QQmlEngine> engine;
};

// Made on first use and torn down by main, while Qt's own statics still exist.
std::unique_ptr<Environment>& environmentHolder()
{
    static std::unique_ptr<Environment> instance;
    return instance;
}

Environment& environment()
{
    if (!environmentHolder())
        environmentHolder() = std::make_unique<Environment>();
    return *environmentHolder();
}

// Scrolls aList down by about a fifth of a row per frame from its first row until its end shows;
// the longest interval between two frames in ms and the memory gained in MB.
void scrollDown(benchmark::State& aState, QQuickWindow* aWindow, QQuickItem* aList)
{
    std::vector<double> intervals;
    long before = 0;
    QElapsedTimer clock;
    QEventLoop loop;
    bool done = false;
    QObject::connect(aWindow, &QQuickWindow::frameSwapped, &loop, [&] {
        if (clock.isValid()) {
            intervals.push_back(double(clock.nsecsElapsed()) / 1e6);
        } else {
            // The growth counts from the first frame shown: the window's own buffers, made for
            // that frame and as large as the window, are not memory the scroll gains.
            malloc_trim(0);
            before = residentKilobytes();
        }
        clock.start();
        if (aList->property("atYEnd").toBool()) {
            done = true;
            loop.quit();
            return;
        }
        aList->setProperty("contentY", aList->property("contentY").toReal() + 48);
        aWindow->update();
    });
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    aWindow->update();
    loop.exec();
    // What the rows and pictures still hold: not the script engine's garbage, nor what the
    // allocator keeps of memory already freed (decoding threads leave freed arenas behind whose
    // size depends on what ran before in the process).
    if (QQmlEngine* engine = qmlEngine(aList))
        engine->collectGarbage();
    malloc_trim(0);
    const long after = residentKilobytes();
    if (!done)
        aState.SkipWithError("the scroll did not reach the last row");
    aState.counters["max_stall_ms"] = intervals.empty() ? 0 : *std::max_element(intervals.begin(), intervals.end());
    aState.counters["rss_growth_mb"] = double(after - before) / 1024.0;
    aState.counters["frames"] = double(intervals.size());
}

void scrollRows(benchmark::State& aState, const char* aDocument, const QString& aPrefix)
{
    Environment& env = environment();
    QStringList paths;
    try {
        paths = writePhotos(env.home.path() + QStringLiteral("/photos"), aPrefix);
    } catch (const std::exception& error) {
        aState.SkipWithError(error.what());
        return;
    }
    QQmlContext context(env.engine.get());
    context.setContextProperty(QStringLiteral("photoPaths"), paths);
    QQmlComponent component(env.engine.get());
    component.setData(aDocument, QUrl(QStringLiteral("qrc:/bench/Photos.qml")));
    for (auto _ : aState) {
        aState.PauseTiming();
        // Each side starts with an empty pixmap cache. The cache keeps the last pictures released
        // (about 2 MB of them) after their rows are gone: without this, the side that runs second
        // would start with the first side's pictures already held and see its own replace them,
        // while the first side counts filling the cache as growth.
        QQuickPixmap::purgeCache();
        std::unique_ptr<QObject> root(component.create(&context));
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        auto* list = window ? window->findChild<QQuickItem*>(QStringLiteral("list")) : nullptr;
        if (!list || !waitFor([list] { return list->property("count").toInt() == photos; })) {
            aState.SkipWithError(component.errorString().toStdString().c_str());
            return;
        }
        waitFor([window] { return window->isExposed(); });
        malloc_trim(0);
        aState.ResumeTiming();
        scrollDown(aState, window, list);
        aState.PauseTiming();
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // What the side freed goes back to the system, so that the other side's growth is its own.
        malloc_trim(0);
        aState.ResumeTiming();
    }
}

void BM_ImageRows(benchmark::State& aState)
{
    scrollRows(aState, ourRows, QStringLiteral("ours"));
}
void BM_PlainImageRows(benchmark::State& aState)
{
    scrollRows(aState, plainRows, QStringLiteral("reference"));
}

// Scrolls a list of the mixed rows down until scrolledRows rows went by: 48 pixels a frame, or,
// with aRowsPerFrame, that many rows a frame (the next row put at the top), so that two lists of
// rows of different heights pass the same rows in the same number of frames.
void scrollMixed(benchmark::State& aState, const char* aDelegate,
                 const std::function<std::unique_ptr<MessageList>(int)>& aMessages = mixedMessages,
                 int aRows = mixedRows, int aRowsPerFrame = 0)
{
    Environment& env = environment();
    std::unique_ptr<MessageList> messages = aMessages(aRows);
    QQmlContext context(env.engine.get());
    context.setContextProperty(QStringLiteral("messages"), messages.get());
    QQmlComponent component(env.engine.get());
    component.setData(mixedDocument(aDelegate), QUrl(QStringLiteral("qrc:/bench/Mixed.qml")));
    for (auto _ : aState) {
        aState.PauseTiming();
        std::unique_ptr<QObject> root(component.create(&context));
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        auto* list = window ? window->findChild<QQuickItem*>(QStringLiteral("list")) : nullptr;
        if (!list || !waitFor([list, aRows] { return list->property("count").toInt() == aRows; })) {
            aState.SkipWithError(component.errorString().toStdString().c_str());
            return;
        }
        waitFor([window] { return window->isExposed(); });
        aState.ResumeTiming();
        std::vector<double> intervals;
        QElapsedTimer clock;
        QEventLoop loop;
        bool done = false;
        int target = 0;
        QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
            if (clock.isValid())
                intervals.push_back(double(clock.nsecsElapsed()) / 1e6);
            clock.start();
            int top = -1;
            QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, top), Q_ARG(qreal, 10),
                                      Q_ARG(qreal, list->property("contentY").toReal()));
            if (aRowsPerFrame > 0)
                top = std::max(top, target);
            if (top >= scrolledRows || list->property("atYEnd").toBool()) {
                done = top >= scrolledRows;
                loop.quit();
                return;
            }
            if (aRowsPerFrame > 0) {
                target += aRowsPerFrame;
                // ListView.Beginning
                QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, target), Q_ARG(int, 0));
            } else {
                list->setProperty("contentY", list->property("contentY").toReal() + 48);
            }
            window->update();
        });
        QTimer::singleShot(900000, &loop, &QEventLoop::quit);
        window->update();
        loop.exec();
        aState.PauseTiming();
        if (!done)
            aState.SkipWithError("the scroll did not pass its rows");
        aState.counters["p95_frame_ms"] = percentile95(intervals);
        aState.counters["max_frame_ms"] = intervals.empty() ? 0 : *std::max_element(intervals.begin(), intervals.end());
        aState.counters["frames"] = double(intervals.size());
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        malloc_trim(0);
        aState.ResumeTiming();
    }
}

// The program's own path, for the memory measured in a process of its own.
QString& programPath()
{
    static QString path;
    return path;
}

// Set in the child that measures one case's memory for its parent.
constexpr const char* kMemoryChildVariable = "QML_DELEGATES_BENCH_MEMORY_CHILD";

// The resident memory per 1,000 rows of the case aCase (its registered name) as this program
// run again for that case alone measures it, or -1 if it reported none.
double memoryInOwnProcess(const char* aCase)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kMemoryChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // The figures come back in a file: the application's log lines share the child's output.
    QTemporaryDir directory;
    const QString figures = directory.filePath(QStringLiteral("figures.json"));
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setStandardOutputFile(QProcess::nullDevice());
    child.start(programPath(), {QStringLiteral("--benchmark_filter=^%1/").arg(QString::fromLatin1(aCase)),
                                QStringLiteral("--benchmark_out=%1").arg(figures),
                                QStringLiteral("--benchmark_out_format=json")});
    if (!child.waitForFinished(300000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return -1;
    QFile file(figures);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QJsonArray cases = QJsonDocument::fromJson(file.readAll()).object()[QStringLiteral("benchmarks")].toArray();
    if (cases.isEmpty() || !cases.first().toObject().contains(QStringLiteral("rss_mb_per_1000_rows")))
        return -1;
    return cases.first().toObject()[QStringLiteral("rss_mb_per_1000_rows")].toDouble();
}

// createdRows mixed rows made at once, as a list as tall as they are, until every row is made and
// laid out (the frame that draws them is left out). The resident memory they take per 1,000 rows
// is measured in a process of its own (this program run again for aCase alone, a case registered
// with this same work), in its last iteration: the first ones load the rows' types and caches
// once, and neither side of a pair finds pages that the other left behind.
void createMixed(benchmark::State& aState, const char* aCase, const char* aDelegate,
                 const std::function<std::unique_ptr<MessageList>(int)>& aMessages = mixedMessages)
{
    Environment& env = environment();
    std::unique_ptr<MessageList> messages = aMessages(createdRows);
    QQmlContext context(env.engine.get());
    context.setContextProperty(QStringLiteral("messages"), messages.get());
    // The list as tall as its rows: every row is made for the first frame. Its width is the
    // window's, given outright: the window is not shown yet when the rows are made, so its content
    // item is still 0 wide, and a list bound to it would lay every row out at no width at all
    // rather than at the width the application's rows have.
    QByteArray document = mixedDocument(aDelegate);
    document.replace("anchors.fill: parent", "width: 800; height: 400000; interactive: false");
    QQmlComponent component(env.engine.get());
    component.setData(document, QUrl(QStringLiteral("qrc:/bench/MixedCreate.qml")));
    double memory = 0;
    for (auto _ : aState) {
        aState.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        malloc_trim(0);
        const long before = residentKilobytes();
        aState.ResumeTiming();
        std::unique_ptr<QObject> root(component.create(&context));
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        auto* list = window ? window->findChild<QQuickItem*>(QStringLiteral("list")) : nullptr;
        if (!list) {
            aState.SkipWithError(component.errorString().toStdString().c_str());
            return;
        }
        // Every row made and laid out; the frame that draws them is not counted.
        QMetaObject::invokeMethod(list, "forceLayout");
        aState.PauseTiming();
        memory = double(residentKilobytes() - before) / 1024.0 * 1000.0 / createdRows;
        QQuickItem* last = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, last), Q_ARG(int, createdRows - 1));
        if (!last)
            aState.SkipWithError("not every row was made");
        root.reset();
        aState.ResumeTiming();
    }
    if (qEnvironmentVariableIsEmpty(kMemoryChildVariable)) {
        memory = memoryInOwnProcess(aCase);
        if (memory < 0) {
            aState.SkipWithError("the rows' memory could not be measured in a process of their own");
            return;
        }
    }
    aState.counters["rss_mb_per_1000_rows"] = memory;
}

void BM_TextScroll(benchmark::State& aState)
{
    scrollMixed(aState, mixedChoices, textMessages, textRows);
}
void BM_PlainTextScroll(benchmark::State& aState)
{
    scrollMixed(aState, plainTextChoice, textMessages, textRows);
}
void BM_TextCreate(benchmark::State& aState)
{
    createMixed(aState, "text_rows_create:ours", mixedChoices, textMessages);
}
void BM_PlainTextCreate(benchmark::State& aState)
{
    createMixed(aState, "text_rows_create:reference", plainTextChoice, textMessages);
}
void BM_LeastTextCreate(benchmark::State& aState)
{
    createMixed(aState, "text_rows_create_floor:ours", leastTextChoice, textMessages);
}
void BM_LeastMixedCreate(benchmark::State& aState)
{
    static const QByteArray choices = leastMixedChoices();
    createMixed(aState, "mixed_rows_create:reference", choices.constData());
}
// Both sides pass the same rows a frame: their rows are not of one height.
constexpr int mixedRowsPerFrame = 2;
void BM_MixedScroll(benchmark::State& aState)
{
    scrollMixed(aState, mixedChoices, mixedMessages, mixedRows, mixedRowsPerFrame);
}
void BM_PlainMixedScroll(benchmark::State& aState)
{
    scrollMixed(aState, plainChoice, mixedMessages, mixedRows, mixedRowsPerFrame);
}
void BM_MixedCreate(benchmark::State& aState)
{
    createMixed(aState, "mixed_rows_create:ours", mixedChoices);
}
void BM_PlainMixedCreate(benchmark::State& aState)
{
    createMixed(aState, "mixed_rows_create_floor:reference", plainChoice);
}

BENCHMARK(BM_MixedScroll)->Name("mixed_rows_scroll:ours")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainMixedScroll)->Name("mixed_rows_scroll:reference")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MixedCreate)->Name("mixed_rows_create:ours")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LeastMixedCreate)->Name("mixed_rows_create:reference")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LeastMixedCreate)->Name("mixed_rows_create_floor:ours")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainMixedCreate)->Name("mixed_rows_create_floor:reference")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TextScroll)->Name("text_rows_scroll:ours")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainTextScroll)->Name("text_rows_scroll:reference")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TextCreate)->Name("text_rows_create:ours")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainTextCreate)->Name("text_rows_create:reference")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LeastTextCreate)->Name("text_rows_create_floor:ours")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainTextCreate)->Name("text_rows_create_floor:reference")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImageRows)->Name("image_rows_scroll:ours")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainImageRows)->Name("image_rows_scroll:reference")->Unit(benchmark::kMillisecond)->Iterations(1);

// One received text of 10 MB, converted as the model converts it (escaped, links made anchors):
// the row made and laid out in the conversation's delegate against the plainest row that shows
// the same: the first part of the text in a rich text edit, and a "Show more" text under it.
std::unique_ptr<MessageList> longTextMessage(int)
{
    auto list = std::make_unique<MessageList>(7001, nullptr, nullptr);
    const QString line =
        QStringLiteral("a line of a very long message, see https://www.example.com & more\n");
    QString text;
    text.reserve(10 * 1024 * 1024 + line.size());
    while (text.size() < 10 * 1024 * 1024)
        text += line;
    auto message = std::make_shared<Message>(
        300000, 0, text, QStringLiteral("view-profile-long"), -1, 102, 102, 101, 0, false, QString(), 0,
        QString(), QString(), QString(), QStringLiteral("alice"), QStringLiteral("2026-01-01T00:00:00.000Z"),
        false, false, QStringLiteral("Bob Baker"), QString(), QString(), QString(), QString(), QString(), -1,
        -1, nullptr);
    message->setMsgConverted(ModelManagerTestAccess::withLinks(ZevUtility::escapedForDisplay(text)));
    message->setContentLoading(false);
    list->setMessages({message});
    return list;
}

const char* const plainLongTextChoice = R"(
        delegate: Column {
            width: ListView.view ? ListView.view.width : 0
            TextEdit {
                width: parent.width
                readOnly: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.RichText
                text: model.msgConverted.substring(0, 4000)
            }
            Text { text: "Show more" }
        }
)";

void createLongText(benchmark::State& aState, const char* aDelegate)
{
    Environment& env = environment();
    std::unique_ptr<MessageList> messages = longTextMessage(1);
    QQmlContext context(env.engine.get());
    context.setContextProperty(QStringLiteral("messages"), messages.get());
    QByteArray document = mixedDocument(aDelegate);
    document.replace("anchors.fill: parent", "width: 800; height: 4000; interactive: false");
    QQmlComponent component(env.engine.get());
    component.setData(document, QUrl(QStringLiteral("qrc:/bench/LongText.qml")));
    for (auto _ : aState) {
        std::unique_ptr<QObject> root(component.create(&context));
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        auto* list = window ? window->findChild<QQuickItem*>(QStringLiteral("list")) : nullptr;
        if (!list) {
            aState.SkipWithError(component.errorString().toStdString().c_str());
            return;
        }
        QMetaObject::invokeMethod(list, "forceLayout");
        aState.PauseTiming();
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, 0));
        if (!row)
            aState.SkipWithError("the row was not made");
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        aState.ResumeTiming();
    }
}

void BM_LongTextCreate(benchmark::State& aState)
{
    createLongText(aState, mixedChoices);
}
void BM_PlainLongTextCreate(benchmark::State& aState)
{
    createLongText(aState, plainLongTextChoice);
}

BENCHMARK(BM_LongTextCreate)->Name("long_text_row_create:ours")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainLongTextCreate)
    ->Name("long_text_row_create:reference")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);


} // namespace


int main(int argc, char** argv)
{
    programPath() = QString::fromLocal8Bit(argv[0]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    environmentHolder().reset();
    return 0;
}
