#pragma once
// The helpers that the views, the models and the managers share: the web-link pattern, presence
// texts and rules, avatar colours and initials, file kinds and file-name cleaning, message
// previews and group-event texts, date texts, the folders of the chat files, and a few string
// conversions. Most are static; the one instance exists for QML and holds the compiled web-link
// pattern.
//
// Threading: every function is reentrant and may be called from any thread. The instance and
// the one-time tables are built under thread-safe static initialisation; the compiled pattern is
// only read after construction. The instance is never deleted.
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

class Contact;
class TStringList;

class ZevUtility : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("QML.Singleton", "true")
    Q_PROPERTY(QList<QColor> colorsAvatarDark READ colorsAvatarDark CONSTANT)
    Q_PROPERTY(QList<QColor> colorsAvatarLight READ colorsAvatarLight CONSTANT)

public:
    static ZevUtility* getInstance();
    ~ZevUtility() override;

    // The compiled web-link pattern: whole links in running text (an optional scheme, matched in
    // any case, and user information; a host name under a known or punycode top-level domain, or
    // a dotted IPv4 address; an optional port, path and query).
    const QRegularExpression& webLinkPattern() const { return *mWebLinkPattern; }
    // The pattern's text, as compiled, and the texts of its two host forms (the host name and the
    // dotted IPv4 address), which it tries in that order.
    const QString& webLinkPatternText() const { return mWebUrl; }
    const QString& webLinkHostNamePatternText() const { return mHostName; }
    const QString& webLinkIpAddressPatternText() const { return mIpAddress; }

    // --- Presence, avatars and initials ---
    QList<QColor> colorsAvatarDark() const;
    QList<QColor> colorsAvatarLight() const;
    Q_INVOKABLE static int colorsSize();
    // "Online", "Offline", ... in the translation context "ZevUtility"; empty for codes
    // without a text.
    Q_INVOKABLE static QString stringForStatus(int aStatus);
    Q_INVOKABLE static bool isStatusInConference(int aStatus);
    Q_INVOKABLE static bool statusAllowsCalls(int aStatus);
    // The dark and the light avatar colour at |index| modulo 9 (as the palettes' elements at that
    // place, without making a copy of a palette for the caller).
    Q_INVOKABLE static QColor getAvatarColor(int aIndex);
    Q_INVOKABLE static QColor getAvatarLightColor(int aIndex);
    // At most two upper-case initials, each a whole character (grapheme cluster).
    static QString getInitials(const QString& aName);

    // --- Files and strings ---
    // The text with &, <, > and " written as entities, for a name placed inside markup of our own.
    Q_INVOKABLE static QString escapeHtml(const QString& aText);
    // The message kind of a file by its MIME type: 1 picture, 2 video, 3 audio, else 4 file (SVG
    // pictures included).
    static int getFileKindFromMime(const QString& aPath);
    // The same by the name alone (a peer's file name): nothing on this machine is looked at, even
    // when the name happens to be one of its paths.
    static int getFileKindFromName(const QString& aName);
    // A name safe to store: forbidden and control characters become "_", direction overrides and
    // isolates go (they would make "x<U+202E>fdp.exe" read as "xexe.pdf"), trailing blanks and
    // dots go, a reserved device name gets "_" in front, its last 255 bytes in UTF-8 (the file
    // systems' limit; never half a character), "unnamed" for nothing left.
    static QString sanitizeFileName(const QString& aName);
    // An ISO 8601 text as a moment; a text without a zone (as stored) keeps its date and clock
    // time and is read as UTC. Invalid for an empty or unreadable text.
    static QDateTime readUtc(const QString& aText);
    // The usual zoneless form ("yyyy-MM-dd HH:mm[:ss[.zzz]]", a blank or a "T" between) as a UTC
    // moment; invalid for any other text (a zone, 24:00, a malformed text), which the whole ISO
    // parser is left to read.
    static QDateTime readZonelessUtc(QStringView aText);
    // A peer's text ready for our own markup: HTML-escaped, each CR and each LF a line break (a
    // CR LF pair gives two: the views rely on it).
    // (Emoji in it come inside a span drawn with the colour emoji font: see withEmojiFont.)
    static QString escapedForDisplay(const QString& aText);
    // The family emoji are drawn with. The default sans-serif family carries black outlines of
    // the common emoji, and the font fallback keeps a character in the first family that has it.
    static QString emojiFontFamily();
    // The text with each run of emoji (a picture character with its presentation selector, skin
    // tone, joined parts and tags) inside a span of the emoji family, so that a joined sequence
    // is shaped as one picture in one font. aText is text or escaped text without markup.
    static QString withEmojiFont(const QString& aText);
    // A stretch of a text, in UTF-16 units.
    struct TextRun {
        qsizetype start;
        qsizetype length;
    };
    // The runs of aText that withEmojiFont puts in the emoji family, in order.
    static QList<TextRun> emojiRuns(const QString& aText);
    // Whether the code point is shown as a picture by itself (without a presentation selector).
    static bool isEmojiPresentation(char32_t aCode);
    // The longest name a file system takes, in bytes of UTF-8.
    static constexpr qsizetype maxFileNameBytes = 255;
    // The longest start (aKeepEnd false) or end (aKeepEnd true) of aText that takes at most
    // aMaxBytes in UTF-8, cut between whole characters.
    static QString fitUtf8Bytes(const QString& aText, qsizetype aMaxBytes, bool aKeepEnd);
    // The other party of a message: the source when the destination is the owner and the source
    // is not, else the destination.
    static int getChatPeerDBID(int aSrcID, int aDstID, int aOwnerID);
    // Splits at every separator; with escapes honoured a backslash directly before a separator
    // keeps it (both characters stay in the field). Empty text gives one empty field, a trailing
    // separator a trailing empty field.
    static std::vector<std::string> splitEscaped(const std::string& aText, char aSeparator,
                                                 bool aHonourEscapes);
    // The pieces of reading up to each separator: empty text gives none, a trailing separator
    // adds no empty piece, a leading one gives an empty first piece.
    static std::vector<std::string> splitString(const std::string& aText, char aSeparator);
    static void trim(std::string& aText);
    static void toUpper(std::string& aText);
    static std::shared_ptr<TStringList> toTStringList(const std::shared_ptr<QStringList>& aList);
    // KELD text as a QString: UTF-8, except that a byte 0xA7 standing alone (the group-event
    // member separator of the engine) becomes U+00A7, so that previews split where the engine
    // does.
    static QString fromKeldText(const std::string& aText);

    // --- Message previews and group events ---
    // The one-line preview of a message; for media kinds aText is the file name, for group
    // events the payload. aPersonal does not change the result.
    static QString getMessagePreview(int aKind, bool aPersonal, const QString& aAuthorName, int aAuthorDBID,
                                     int aOwnerDBID, const QString& aText);
    static QString getMessagePreviewForKind(int aKind);
    // The lines of a group event (kinds 20 to 26), joined by line feeds; empty when an id is -1.
    static QString groupEventText(int aKind, const QString& aAuthorName, int aAuthorDBID, int aOwnerDBID,
                                  const QString& aPayload);
    // The members named in a group-event payload (kinds 20 to 24): records separated by U+00A7,
    // each the id and the two names joined by "$". New items every time; aContacts is not used.
    static QList<std::shared_ptr<Contact>>
    getContactsAffectedBySignalingMessage(const QString& aPayload, int aKind,
                                          const QHash<int, std::shared_ptr<Contact>>& aContacts = {});
    // The group-event table's text of a row without its opening and closing marker.
    static QString menuEntryText(int aRow, int aLanguage);

    // --- Dates and times ---
    // The build's compile date as "yyyyMMdd", the version date handed to the engine.
    static QString buildDate();
    // The same for a compile-date text of the form "MMM d yyyy"; empty, with an error line, when
    // it does not parse.
    static QString buildDateFromText(const QString& aCompileDate);
    // A stored time stamp (ISO 8601, read as UTC; an offset in the text is dropped, not applied)
    // in local time with aFormat, upper-cased. Empty, with a warning, when it does not parse.
    static QString formatDateTimeString(const QString& aText, const QString& aFormat);
    static QString getNumericDateFromString(const QString& aText);
    static QString getDateFromString(const QString& aText);
    static QString getTimeFromString(const QString& aText);
    static QString getShortDate(const QDateTime& aMoment);
    static QString getTime(const QDateTime& aMoment);
    static QString getCurrentUtcTimestamp();
    // The mute end of a mute for aHours from now, in UTC; for a negative count the epoch in UTC,
    // which the contact reads as muted without end.
    static QString getMuteEndTimestamp(int aHours);

    // --- Folders and files ---
    static QString getDatabasePath();
    static bool databaseFileExists();
    // The download folder of one chat, created; empty when it cannot be made, and for the
    // previous client when that client's folder does not exist.
    static QString getChatFolderPath(int aOwnerDBID, int aChatDBID, const QString& aUserName,
                                     bool aPreviousClient);
    // The file's path in the chat folder (with the search flag, the previous client's copy when
    // only that one exists). Empty for a file name that is absolute, holds a separator or is "."
    // or "..". With the search flag, aRegularFile (when given) tells whether the path answered
    // is a regular file, as the search found it.
    static QString getDownloadFilePath(int aOwnerDBID, int aChatDBID, const QString& aUserName,
                                       const QString& aFileName, bool aSearchPreviousClient,
                                       bool* aRegularFile = nullptr);
    // The same in a chat folder already worked out by getChatFolderPath (aFolderFound false when
    // it gave none): a caller that looks up many files of one chat at once resolves the folder
    // once. Only this folder is searched.
    static QString getDownloadFilePathIn(const QDir& aFolder, bool aFolderFound, const QString& aFileName,
                                         bool* aRegularFile = nullptr);
    static QString getThumbnailPath(int aOwnerDBID, int aChatDBID, const QString& aUserName,
                                    const QString& aFileName, bool aSearchPreviousClient);
    static QString getCryptoFolderPath(int aOwnerDBID, int aChatDBID, const QString& aUserName);
    // The local path of a "file:" URL or of a path typed by the user; else the trimmed text.
    static QString toLocalFilePath(const QString& aPathOrUrl);
    // Removes the plain files of aFolder last changed more than aDays days ago.
    static void deleteOldLogFiles(const QString& aFolder, int aDays);
    // The folder of one log ("log", "siem") under the local data folder.
    static QString getLogFolderPath(const QString& aName);

private:
    ZevUtility();

    // The pieces of the web-link pattern, in the order they are built.
    QString mTopLevelDomains;
    QString mPunycodeDomain;
    QString mStrictTopLevelDomain;
    QString mLabelChars;
    QString mLabel;
    QString mHostName;
    QString mIpAddress;
    QString mDomain;
    QString mUserInfo;
    QString mProtocol;
    QString mPort;
    QString mPathAndQuery;
    QString mWordBoundary;
    QString mWebUrl;
    QRegularExpression* mWebLinkPattern = nullptr;
};
