/*
 * Holds the state of one chat message and derives what the view needs from it: delegate key,
 * initials, colour, escaped text and a display flag. The long constructor does this derivation
 * once, and afterwards the setters change single values. A typical setter compares, stores, emits
 * its signal for bindings to the object and then tells the one observer, so an equal value costs
 * neither a signal nor a repaint. Some setters store silently and leave the announcement to the
 * caller, as the message list does with dataChanged after a batch of updates.
 */
#include "models/Message.h"

#include "base/ProtocolConstantsQt.h"
#include "models/ContactChat.h"
#include "models/ZevUtility.h"

#include <QUrl>

namespace {

// An invalid moment stands for "not known yet" and gives an empty text, so the views need no test
// of their own.
QString utcText(const QDateTime& aMoment)
{
    return aMoment.isValid() ? aMoment.toUTC().toString(DATE_TIME_FORMAT) : QString();
}

// Both ends belong to the range: 20 and 26 are group events, 19 and 27 are not.
// MessageList::showGroupInfo tests the same range and has to change with this one.
bool isGroupEvent(int aKind)
{
    return aKind >= 20 && aKind <= 26;
}

} // namespace

Message::Message(QObject* aParent) : QObject(aParent)
{
    relayThumbnailGenerated();
}

void Message::relayThumbnailGenerated()
{
    // The observer is looked up when the signal fires, not when it is connected, so setObserver
    // can attach, move or detach the message without touching this connection. Both constructors
    // must make it, or thumbnails of messages built the other way would not reach the list.
    connect(this, &Message::thumbnailGenerated, this, [this](const QString& aTag, const QString& aFilePath) {
        if (mObserver)
            mObserver->messageThumbnailGenerated(this, aTag, aFilePath);
    });
}

Message::Message(int aSn, int aKind, const QString& aMsg, const QString& aTag, int aParentSn, int aPeer,
                 int aSrc, int aDst, int aFlagBits, bool aIsEdited, const QString& aFileName,
                 qint64 aFileSize, const QString& aFileDate, const QString& aFileUID, const QString& aVcfText,
                 const QString& /*aOwnerUsername*/, const QString& aTimeSend, bool aOutgoing, bool aIsGroup,
                 const QString& aUsername, const QString& aLatitude, const QString& aLongitude,
                 const QString& aParentMsg, const QString& aParentPath, const QString& aParentUser,
                 int aParentKind, int /*aParentAuthorDBID*/, QObject* aParent)
    : QObject(aParent), mPeer(aPeer), mSn(aSn), mSrc(aSrc), mDst(aDst), mTag(aTag), mMsg(aMsg), mKind(aKind),
      mFlagBits(aFlagBits), mLatitude(aLatitude), mLongitude(aLongitude), mVcfText(aVcfText),
      mParentSn(aParentSn), mParentMsg(aParentMsg), mParentPath(aParentPath), mParentUser(aParentUser),
      mParentKind(aParentKind), mFileName(aFileName), mFileUID(aFileUID), mFileSize(aFileSize),
      mFileDate(aFileDate), mOutgoing(aOutgoing), mIsGroup(aIsGroup), mUsername(aUsername),
      mIsEdited(aIsEdited)
{
    // No observer is set during construction, so the notification inside deriveFlag goes nowhere
    // here and the call just computes mFlag from the bits.
    relayThumbnailGenerated();
    mTimeSend = ZevUtility::readUtc(aTimeSend);
    mDate = ZevUtility::getDateFromString(aTimeSend);
    mTime = ZevUtility::getTimeFromString(aTimeSend);
    deriveFlag();

    // An answered attachment, position, card or call shows its kind's label, not its text.
    const QString parentPreview = ZevUtility::getMessagePreviewForKind(mParentKind);
    // An empty label means that the answered kind has no label of its own; the answered text
    // passed in then stays.
    if (!parentPreview.isEmpty()) {
        mParentMsg = parentPreview;
    }

    // The initials come from the name but the colour from the sender's number, so two senders with
    // the same name can still differ in colour.
    mAvatarUID = ZevUtility::getInitials(mUsername);
    mAvatarColor = ZevUtility::getAvatarColor(mSrc);

    // All group events share one delegate and therefore one key: kind 23 gives "20" in both
    // directions. An ordinary kind keeps its direction, so kind 3 gives "3out" or "3in".
    if (isGroupEvent(mKind)) {
        mRole = QStringLiteral("20");
    } else if (mKind == 50) {
        mRole = QStringLiteral("50");
    } else {
        mRole = roleFor(mKind, mOutgoing);
    }

    // These kinds start as loading and stay so until setContentLoading(false). Kind 0 alone also
    // gets its displayed text here; for the others mMsgConverted is empty until setMsgConverted is
    // called.
    switch (mKind) {
    case 0:
        // Peer text is escaped before our own markup goes around it. Each of CR and LF becomes
        // a break, so a CR LF pair gives two: the views rely on it.
        mMsgConverted = ZevUtility::escapedForDisplay(mMsg);
        mContentLoading = true;
        break;
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
        mContentLoading = true;
        break;
    default:
        break;
    }
}

// Plain concatenation, for example 0 and true give "0out". The fixed keys "20" and "50" are chosen
// in the constructor before this is called.
QString Message::roleFor(int aKind, bool aOutgoing)
{
    return QString::number(aKind) + (aOutgoing ? QStringLiteral("out") : QStringLiteral("in"));
}

QString Message::dateTimeText() const
{
    return utcText(mTimeSend);
}

QString Message::timeDelivText() const
{
    return utcText(mTimeDeliv);
}

QString Message::timeReadText() const
{
    return utcText(mTimeRead);
}

QString Message::filePathUrl() const
{
    if (mFilePath.isEmpty()) {
        return QString();
    }
    return QUrl::fromLocalFile(mFilePath).toString();
}

QVariant Message::waveformVariant() const
{
    QVariantList bars;
    bars.reserve(mWaveform.size());
    for (float bar : mWaveform) {
        bars.append(QVariant::fromValue(bar));
    }
    return bars;
}

// mFlagBits is the raw state and mFlag is computed from it; whoever changes the bits must call
// this, or the two disagree.
void Message::deriveFlag()
{
    mFlag = ContactChat::updateFlag(mFlagBits);
    emit flagChanged();
    notifyObserver(MessageObserver::Change::Flag);
}

void Message::setSn(int aSn)
{
    if (mSn == aSn) {
        return;
    }
    mSn = aSn;
    emit snChanged();
    notifyObserver(MessageObserver::Change::Sn);
}

// Stores without a signal and leaves the displayed form alone; that one is set separately through
// setMsgConverted.
void Message::setMsg(const QString& aMsg)
{
    if (mMsg != aMsg) {
        mMsg = aMsg;
    }
}

void Message::setMsgConverted(const QString& aMsgConverted)
{
    if (mMsgConverted == aMsgConverted) {
        return;
    }
    mMsgConverted = aMsgConverted;
    emit msgConvertedChanged();
    notifyObserver(MessageObserver::Change::MsgConverted);
}

void Message::setKind(int aKind)
{
    if (mKind == aKind) {
        return;
    }
    mKind = aKind;
    mRole = roleFor(mKind, mOutgoing);
}

void Message::updateFlag(int aBits)
{
    if (aBits == mFlagBits) {
        return;
    }
    // Bits accumulate, so confirmations may arrive in any order: 1 followed by 2 gives 3, and so
    // does 2 followed by 1.
    mFlagBits |= aBits;
    deriveFlag();
}

void Message::setParentSn(int aParentSn)
{
    if (mParentSn == aParentSn) {
        return;
    }
    mParentSn = aParentSn;
    if (aParentSn == -1) {
        mParentMsg.clear();
        mParentPath.clear();
        mParentUser.clear();
    }
}

void Message::setFileName(const QString& aFileName)
{
    if (mFileName == aFileName) {
        return;
    }
    mFileName = aFileName;
    emit fileNameChanged();
    notifyObserver(MessageObserver::Change::FileName);
}

// The text is normalised before the comparison, so a file URL and the plain path of the same file
// count as equal and cause no signal.
void Message::setFilePath(const QString& aPathOrUrl)
{
    const QString path = ZevUtility::toLocalFilePath(aPathOrUrl);
    if (mFilePath == path) {
        return;
    }
    mFilePath = path;
    emit filePathChanged();
    notifyObserver(MessageObserver::Change::FilePath);
}

void Message::setFileUID(const QString& aFileUID)
{
    mFileUID = aFileUID;
}

void Message::setFileDate(const QString& aFileDate)
{
    if (mFileDate == aFileDate) {
        return;
    }
    mFileDate = aFileDate;
    emit fileDateChanged();
    notifyObserver(MessageObserver::Change::FileDate);
}

void Message::setFileState(int aFileState)
{
    if (mFileState == aFileState) {
        return;
    }
    mFileState = aFileState;
    emit fileStateChanged();
    notifyObserver(MessageObserver::Change::FileState);
}

// The path is stored as a file URL, unlike mFilePath. There is no comparison with the old value,
// so a repeated call with the same path signals again.
void Message::setFileThumb(bool /*aExists*/, const QString& aPath)
{
    mFileThumbExists = true;
    mFileThumb = QUrl::fromLocalFile(aPath).toString();
    emit fileThumbChanged();
    emit fileThumbExistsChanged();
    notifyObserver(MessageObserver::Change::FileThumb);
}

void Message::setTransferProgress(double aProgress)
{
    // The tolerance is relative to the smaller value, so a step from 0.0 to 0.25 always counts as
    // a change, while 0.0 on 0.0 returns here.
    if (qFuzzyCompare(mTransferProgress, aProgress)) {
        return;
    }
    mTransferProgress = aProgress;
    emit transferProgressChanged();
    notifyObserver(MessageObserver::Change::TransferProgress);
}

void Message::setAudioDuration(int aMs)
{
    if (mAudioDuration == aMs) {
        return;
    }
    mAudioDuration = aMs;
    emit audioDurationChanged();
    notifyObserver(MessageObserver::Change::AudioDuration);
}

void Message::setAudioPosition(int aMs)
{
    if (mAudioPosition == aMs) {
        return;
    }
    mAudioPosition = aMs;
    emit audioPositionChanged();
    notifyObserver(MessageObserver::Change::AudioPosition);
}

void Message::setAudioIsPlaying(bool aPlaying)
{
    if (mAudioIsPlaying == aPlaying) {
        return;
    }
    mAudioIsPlaying = aPlaying;
    emit audioIsPlayingChanged();
    notifyObserver(MessageObserver::Change::AudioIsPlaying);
}

void Message::setWaveform(const QList<float>& aWaveform)
{
    if (mWaveform == aWaveform) {
        return;
    }
    mWaveform = aWaveform;
    emit waveformChanged();
    notifyObserver(MessageObserver::Change::Waveform);
}

void Message::setVcfName(const QString& aName)
{
    if (mVcfName == aName) {
        return;
    }
    mVcfName = aName;
    emit vcfNameChanged();
    // Name and number share one change kind; the list refreshes both roles for either.
    notifyObserver(MessageObserver::Change::Vcf);
}

void Message::setVcfNumber(const QString& aNumber)
{
    if (mVcfNumber == aNumber) {
        return;
    }
    mVcfNumber = aNumber;
    emit vcfNumberChanged();
    notifyObserver(MessageObserver::Change::Vcf);
}

void Message::setWebPreview(const QString& aLink, const QString& aTitle, const QString& aDescription,
                            const QString& aImageUrl)
{
    // All four values are stored before the first signal, so a handler of any of them sees a
    // complete preview and not a mix of old and new. The observer is not told:
    // MessageList::updateMultipleFlags announces the roles itself.
    mLinkWebPreview = aLink;
    mTitleWebPreview = aTitle;
    mDescriptionWebPreview = aDescription;
    mImageUrlWebPreview = aImageUrl;
    emit linkWebPreviewChanged();
    emit titleWebPreviewChanged();
    emit descriptionWebPreviewChanged();
    emit imageUrlWebPreviewChanged();
}

void Message::setContentLoading(bool aLoading)
{
    if (mContentLoading == aLoading) {
        return;
    }
    mContentLoading = aLoading;
    emit contentLoadingChanged();
    notifyObserver(MessageObserver::Change::ContentLoading);
}

void Message::setFailed(bool aFailed)
{
    if (mFailed == aFailed)
        return;
    mFailed = aFailed;
    emit failedChanged();
    notifyObserver(MessageObserver::Change::Failed);
}

void Message::setIsDeleted(bool aDeleted)
{
    mIsDeleted = aDeleted;
}

void Message::setIsEdited(bool aEdited)
{
    mIsEdited = aEdited;
}

void Message::setTimeSend(const QString& aText)
{
    if (aText.isEmpty()) {
        return;
    }
    const QDateTime moment = ZevUtility::readUtc(aText);
    // An unreadable text must not erase a known moment. Equality is that of the instant, so the
    // same moment written with another zone offset is no change.
    if (!moment.isValid() || moment == mTimeSend) {
        return;
    }
    mTimeSend = moment;
}

void Message::setTimeDeliv(const QString& aText)
{
    if (aText.isEmpty()) {
        return;
    }
    const QDateTime moment = ZevUtility::readUtc(aText);
    if (!moment.isValid() || moment == mTimeDeliv) {
        return;
    }
    mTimeDeliv = moment;
    emit timeDelivChanged();
}

void Message::setTimeRead(const QString& aText)
{
    if (aText.isEmpty()) {
        return;
    }
    const QDateTime moment = ZevUtility::readUtc(aText);
    if (!moment.isValid() || moment == mTimeRead) {
        return;
    }
    mTimeRead = moment;
    emit timeReadChanged();
}
