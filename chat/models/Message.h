#pragma once
// One chat message as the conversation view shows it: the text and its displayed form, sender
// and moments, delivery state, attachment and transfer, voice-message playback, contact card,
// position, the answered message and the link preview.
//
// Several properties are declared constant although setters change them later (sn, msg, kind,
// role, flag, parent_sn): the message list announces those changes with dataChanged for the
// row, which is what the views bind to; sn and flag also have their own signals.
//
// Threading: created and changed on the main thread; results of background work arrive through
// the model manager's watchers, which call the setters there. No lock; signals are emitted
// directly on the calling thread.
#include <QColor>
#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class Message;

// The list that shows a message learns of its changes through this, rather than through one
// connection per signal and row: a page of rows then costs no connections at all.
class MessageObserver
{
public:
    enum class Change
    {
        Flag,
        Sn,
        ContentLoading,
        Failed,
        MsgConverted,
        FileName,
        FilePath,
        FileState,
        FileDate,
        TransferProgress,
        AudioDuration,
        AudioPosition,
        AudioIsPlaying,
        Waveform,
        FileThumb,
        Vcf,
    };
    virtual void messageChanged(Message* aMessage, Change aChange) = 0;
    virtual void messageThumbnailGenerated(Message* aMessage, const QString& aTag,
                                           const QString& aFilePath) = 0;

protected:
    ~MessageObserver() = default;
};

class Message : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int sn READ sn CONSTANT)
    Q_PROPERTY(QString msg READ msg CONSTANT)
    Q_PROPERTY(QString msgConverted READ msgConverted NOTIFY msgConvertedChanged)
    Q_PROPERTY(int kind READ kind CONSTANT)
    Q_PROPERTY(int src READ src CONSTANT)
    Q_PROPERTY(bool outgoing READ outgoing CONSTANT)
    Q_PROPERTY(bool is_group READ isGroup CONSTANT)
    Q_PROPERTY(QString role READ role CONSTANT)
    Q_PROPERTY(QString username READ username CONSTANT)
    Q_PROPERTY(QString time READ time CONSTANT)
    Q_PROPERTY(QString date READ date CONSTANT)
    Q_PROPERTY(QString tag READ tag CONSTANT)
    Q_PROPERTY(QString avatarUID READ avatarUID CONSTANT)
    Q_PROPERTY(QColor avatarColor READ avatarColor CONSTANT)
    Q_PROPERTY(QString fileName READ fileName NOTIFY fileNameChanged)
    Q_PROPERTY(QString filePath READ filePath NOTIFY filePathChanged)
    Q_PROPERTY(QString filePathUrl READ filePathUrl NOTIFY filePathChanged)
    Q_PROPERTY(QString fileThumb READ fileThumb NOTIFY fileThumbChanged)
    Q_PROPERTY(bool fileThumbExists READ fileThumbExists NOTIFY fileThumbExistsChanged)
    Q_PROPERTY(int fileState READ fileState NOTIFY fileStateChanged)
    Q_PROPERTY(double transferProgress READ transferProgress NOTIFY transferProgressChanged)
    // 64-bit: attachments of 2 GiB and more keep their size.
    Q_PROPERTY(qint64 fileSize READ fileSize CONSTANT)
    Q_PROPERTY(QString fileDate READ fileDate NOTIFY fileDateChanged)
    Q_PROPERTY(int flag READ flag CONSTANT)
    Q_PROPERTY(QIcon icon READ icon CONSTANT)
    Q_PROPERTY(int peer READ peer CONSTANT)
    Q_PROPERTY(int parent_sn READ parentSn CONSTANT)
    Q_PROPERTY(QString parent_msg READ parentMsg CONSTANT)
    Q_PROPERTY(QString parent_path READ parentPath CONSTANT)
    Q_PROPERTY(int parent_kind READ parentKind CONSTANT)
    Q_PROPERTY(int audioDuration READ audioDuration NOTIFY audioDurationChanged)
    Q_PROPERTY(int audioPosition READ audioPosition NOTIFY audioPositionChanged)
    Q_PROPERTY(bool audioIsPlaying READ audioIsPlaying NOTIFY audioIsPlayingChanged)
    Q_PROPERTY(QVariant waveform READ waveformVariant NOTIFY waveformChanged)
    Q_PROPERTY(QString latitude READ latitude CONSTANT)
    Q_PROPERTY(QString longitude READ longitude CONSTANT)
    Q_PROPERTY(QString vcfName READ vcfName NOTIFY vcfNameChanged)
    Q_PROPERTY(QString vcfNumber READ vcfNumber NOTIFY vcfNumberChanged)
    Q_PROPERTY(QString vcfImage READ vcfImage NOTIFY vcfImageChanged)
    Q_PROPERTY(QString titleWebPreview READ titleWebPreview NOTIFY titleWebPreviewChanged)
    Q_PROPERTY(QString descriptionWebPreview READ descriptionWebPreview NOTIFY descriptionWebPreviewChanged)
    Q_PROPERTY(QString imageUrlWebPreview READ imageUrlWebPreview NOTIFY imageUrlWebPreviewChanged)
    Q_PROPERTY(QString linkWebPreview READ linkWebPreview NOTIFY linkWebPreviewChanged)
    Q_PROPERTY(bool contentLoading READ contentLoading NOTIFY contentLoadingChanged)
    // An outgoing message the engine could not deliver: it stays unconfirmed and goes out again
    // with the unsent messages.
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)

public:
    // Where the attachment stands.
    enum FileState
    {
        Missing = 0,
        Downloading = 1,
        Available = 2,
        Uploading = 3,
    };
    Q_ENUM(FileState)

    // A placeholder (and the QML meta type): numbers -1, texts empty, moments invalid.
    explicit Message(QObject* aParent = nullptr);
    // aOwnerUsername and aParentAuthorDBID are accepted for the callers' sake and not kept.
    // aTimeSend is ISO 8601; a text without a zone is read as UTC.
    Message(int aSn, int aKind, const QString& aMsg, const QString& aTag, int aParentSn, int aPeer, int aSrc,
            int aDst, int aFlagBits, bool aIsEdited, const QString& aFileName, qint64 aFileSize,
            const QString& aFileDate, const QString& aFileUID, const QString& aVcfText,
            const QString& aOwnerUsername, const QString& aTimeSend, bool aOutgoing, bool aIsGroup,
            const QString& aUsername, const QString& aLatitude, const QString& aLongitude,
            const QString& aParentMsg, const QString& aParentPath, const QString& aParentUser,
            int aParentKind, int aParentAuthorDBID, QObject* aParent = nullptr);
    ~Message() override = default;

    // The delegate key: "20" for the group events, "50" for a missed call, else the kind with
    // "out" or "in".
    static QString roleFor(int aKind, bool aOutgoing);

    int peer() const { return mPeer; }
    int sn() const { return mSn; }
    int src() const { return mSrc; }
    int dst() const { return mDst; }
    QString tag() const { return mTag; }
    QString msg() const { return mMsg; }
    QString msgConverted() const { return mMsgConverted; }
    int kind() const { return mKind; }
    QString role() const { return mRole; }
    QDateTime timeSend() const { return mTimeSend; }
    QDateTime timeDeliv() const { return mTimeDeliv; }
    QDateTime timeRead() const { return mTimeRead; }
    // The moments as "yyyy-MM-dd HH:mm:ss.zzz" in UTC; empty while unknown.
    QString dateTimeText() const;
    QString timeDelivText() const;
    QString timeReadText() const;
    int flagBits() const { return mFlagBits; }
    int flag() const { return mFlag; }
    QString latitude() const { return mLatitude; }
    QString longitude() const { return mLongitude; }
    QString vcfText() const { return mVcfText; }
    int parentSn() const { return mParentSn; }
    QString parentMsg() const { return mParentMsg; }
    QString parentPath() const { return mParentPath; }
    QString parentUser() const { return mParentUser; }
    int parentKind() const { return mParentKind; }
    QIcon icon() const { return mIcon; }
    QString fileName() const { return mFileName; }
    QString filePath() const { return mFilePath; }
    // The file URL of filePath, empty while there is no file.
    QString filePathUrl() const;
    QString fileUID() const { return mFileUID; }
    qint64 fileSize() const { return mFileSize; }
    QString fileDate() const { return mFileDate; }
    QString fileThumb() const { return mFileThumb; }
    bool fileThumbExists() const { return mFileThumbExists; }
    int fileState() const { return mFileState; }
    double transferProgress() const { return mTransferProgress; }
    int audioDuration() const { return mAudioDuration; }
    int audioPosition() const { return mAudioPosition; }
    bool audioIsPlaying() const { return mAudioIsPlaying; }
    QList<float> waveform() const { return mWaveform; }
    // The bars as a QVariantList of floats, for QML.
    QVariant waveformVariant() const;
    bool outgoing() const { return mOutgoing; }
    QString date() const { return mDate; }
    QString time() const { return mTime; }
    bool isGroup() const { return mIsGroup; }
    QString username() const { return mUsername; }
    QString avatarUID() const { return mAvatarUID; }
    QColor avatarColor() const { return mAvatarColor; }
    QString vcfName() const { return mVcfName; }
    QString vcfNumber() const { return mVcfNumber; }
    QString vcfImage() const { return mVcfImage; }
    QString titleWebPreview() const { return mTitleWebPreview; }
    QString descriptionWebPreview() const { return mDescriptionWebPreview; }
    QString imageUrlWebPreview() const { return mImageUrlWebPreview; }
    QString linkWebPreview() const { return mLinkWebPreview; }
    bool isDeleted() const { return mIsDeleted; }
    bool isEdited() const { return mIsEdited; }
    bool contentLoading() const { return mContentLoading; }
    bool failed() const { return mFailed; }

    // The one list showing the message, and the message's stable number in it (the list's own
    // bookkeeping). Main thread only, like the setters.
    void setObserver(MessageObserver* aObserver, qint64 aNumber)
    {
        mObserver = aObserver;
        mObserverNumber = aNumber;
    }
    MessageObserver* observer() const { return mObserver; }
    qint64 observerNumber() const { return mObserverNumber; }
    void setObserverNumber(qint64 aNumber) { mObserverNumber = aNumber; }

    void setSn(int aSn);
    void setMsg(const QString& aMsg);
    void setMsgConverted(const QString& aMsgConverted);
    // Also recomputes the delegate key as the kind with "out" or "in", whatever the kind.
    void setKind(int aKind);
    // ORs new delivery bits in; bits are never cleared.
    void updateFlag(int aBits);
    // -1 (answers nothing) also forgets the answered text, path and sender.
    void setParentSn(int aParentSn);
    void setFileName(const QString& aFileName);
    // A path or a file URL; stored as a local path.
    void setFilePath(const QString& aPathOrUrl);
    void setFileUID(const QString& aFileUID);
    void setFileDate(const QString& aFileDate);
    void setFileState(int aFileState);
    // Marks a thumbnail present at aPath; aExists is not consulted.
    void setFileThumb(bool aExists, const QString& aPath);
    void setTransferProgress(double aProgress);
    void setAudioDuration(int aMs);
    void setAudioPosition(int aMs);
    void setAudioIsPlaying(bool aPlaying);
    void setWaveform(const QList<float>& aWaveform);
    void setVcfName(const QString& aName);
    void setVcfNumber(const QString& aNumber);
    void setWebPreview(const QString& aLink, const QString& aTitle, const QString& aDescription,
                       const QString& aImageUrl);
    void setContentLoading(bool aLoading);
    void setFailed(bool aFailed);
    void setIsDeleted(bool aDeleted);
    void setIsEdited(bool aEdited);
    // ISO 8601 texts, read as UTC without a zone; an empty or unreadable text changes nothing.
    void setTimeSend(const QString& aText);
    void setTimeDeliv(const QString& aText);
    void setTimeRead(const QString& aText);

signals:
    void snChanged();
    void msgChanged();
    void flagChanged();
    void audioDurationChanged();
    void audioPositionChanged();
    void audioIsPlayingChanged();
    void waveformChanged();
    void msgConvertedChanged();
    void fileNameChanged();
    void filePathChanged();
    void fileThumbChanged();
    void fileThumbExistsChanged();
    void fileStateChanged();
    void transferProgressChanged();
    void fileDateChanged();
    void vcfNameChanged();
    void vcfNumberChanged();
    void vcfImageChanged();
    void titleWebPreviewChanged();
    void descriptionWebPreviewChanged();
    void imageUrlWebPreviewChanged();
    void linkWebPreviewChanged();
    void contentLoadingChanged();
    void failedChanged();
    void timeDelivChanged();
    void timeReadChanged();
    // Declared for the message list, which listens to it; the item never emits it.
    void thumbnailGenerated(QString tag, QString filePath);

private:
    void deriveFlag();
    void notifyObserver(MessageObserver::Change aChange)
    {
        if (mObserver)
            mObserver->messageChanged(this, aChange);
    }
    void relayThumbnailGenerated();

    MessageObserver* mObserver = nullptr;
    qint64 mObserverNumber = 0;

    int mPeer = -1;
    int mSn = -1;
    int mSrc = -1;
    int mDst = -1;
    QString mTag;
    QString mMsg;
    QString mMsgConverted;
    int mKind = -1;
    QString mRole;
    QDateTime mTimeSend;
    QDateTime mTimeDeliv;
    QDateTime mTimeRead;
    int mFlagBits = 0;
    int mFlag = 0;
    QString mLatitude;
    QString mLongitude;
    QString mVcfText;
    int mParentSn = -1;
    QString mParentMsg;
    QString mParentPath;
    QString mParentUser;
    int mParentKind = 0;
    QIcon mIcon;
    QString mFileName;
    QString mFilePath;
    QString mFileUID;
    qint64 mFileSize = -1;
    QString mFileDate;
    QString mFileThumb;
    bool mFileThumbExists = false;
    int mFileState = Missing;
    double mTransferProgress = 0.0;
    int mAudioDuration = 0;
    int mAudioPosition = 0;
    bool mAudioIsPlaying = false;
    QList<float> mWaveform;
    bool mOutgoing = false;
    QString mDate;
    QString mTime;
    bool mIsGroup = false;
    QString mUsername;
    QString mAvatarUID;
    QColor mAvatarColor;
    QString mVcfName;
    QString mVcfNumber;
    QString mVcfImage;
    QString mTitleWebPreview;
    QString mDescriptionWebPreview;
    QString mImageUrlWebPreview;
    QString mLinkWebPreview;
    bool mIsDeleted = false;
    bool mIsEdited = false;
    bool mContentLoading = false;
    bool mFailed = false;
};

using MessagePtr = std::shared_ptr<Message>;
Q_DECLARE_METATYPE(std::shared_ptr<Message>)
