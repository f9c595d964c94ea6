/*
 * Holds the data of a call and derives the texts the views show from it. Start and end arrive as
 * text, are kept as moments, and yield the clock texts, the date text and the duration. Changes to
 * the participants, whether from C++ through setContacts or from QML through the list property's
 * static functions, end in participantsEdited, which rebuilds the joined names and then signals.
 * The peer contact is held by shared pointer and is separate from the participant list.
 */
#include "models/Call.h"

#include "base/ProtocolConstantsQt.h"
#include "models/ZevUtility.h"

#include <QJSEngine>
#include <QStringList>
#include <QTime>

#include <algorithm>

namespace {

// The UTC text form of a moment, empty for an invalid one, which the time setters compare with
// incoming text to recognise an unchanged value.
QString storedText(const QDateTime& aMoment)
{
    return aMoment.isValid() ? aMoment.toUTC().toString(DATE_TIME_FORMAT) : QString();
}

} // namespace

Call::Call(QObject* aParent) : QObject(aParent) {}

Call::Call(const std::shared_ptr<Contact>& aContact, QObject* aParent) : QObject(aParent), mContact(aContact)
{
}

Call::Call(const std::shared_ptr<Contact>& aContact, int aReqID, int aCallOutcome, int aSrcID,
           const QString& aConfName, const QString& aConfTitle, bool aIsVideoEnabled, bool aIsPersonal,
           const QString& aTimeStart, const QString& aTimeEnd, const QList<Contact*>& aContacts,
           QObject* aParent)
    : QObject(aParent), mReqID(aReqID), mCallOutcome(aCallOutcome), mSrcID(aSrcID), mConfName(aConfName),
      mConfTitle(aConfTitle), mIsVideoEnabled(aIsVideoEnabled), mIsPersonal(aIsPersonal), mContact(aContact),
      mContacts(aContacts)
{
    // The times go through the setters, not the initialiser list, because the setters also derive
    // the texts for the views.
    setTimeStart(aTimeStart);
    setTimeEnd(aTimeEnd);
}

const Contact* Call::contact() const
{
    // Explicit native ownership keeps the QML engine's garbage collector from deleting an object
    // that shared pointers still hold.
    if (mContact) {
        QJSEngine::setObjectOwnership(mContact.get(), QJSEngine::CppOwnership);
    }
    return mContact.get();
}

QQmlListProperty<Contact> Call::contacts()
{
    // The property works directly on mContacts. Passing this as its object is what lets the static
    // functions below cast aList->object back to the Call.
    return QQmlListProperty<Contact>(this, &mContacts, &Call::appendContact, &Call::countContacts,
                                     &Call::contactAt, &Call::clearContacts, &Call::replaceContact,
                                     &Call::removeLastContact);
}

QString Call::duration() const
{
    if (!mStart.isValid() || !mEnd.isValid()) {
        return QStringLiteral("-");
    }
    // The total hours: a call longer than a day does not wrap to the time of day.
    const qint64 seconds = std::max<qint64>(0, mStart.secsTo(mEnd));
    // An end before the start was raised to 0 above and reads 00:00:00. From 10:00:00 to 11:01:05
    // the next day is 90065 seconds: 25 hours, 1501 % 60 = 1 minute and 5 seconds, so 25:01:05.
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString Call::displayName() const
{
    return mContact ? mContact->displayName() : QString();
}

void Call::setReqID(int aReqID)
{
    if (mReqID == aReqID) {
        return;
    }
    mReqID = aReqID;
    emit reqIDChanged(mReqID);
}

void Call::setCallOutcome(int aCallOutcome)
{
    mCallOutcome = aCallOutcome;
}

void Call::setSrcID(int aSrcID)
{
    mSrcID = aSrcID;
}

void Call::setIsVideoEnabled(bool aIsVideoEnabled)
{
    mIsVideoEnabled = aIsVideoEnabled;
}

void Call::setConfName(const QString& aConfName)
{
    if (mConfName != aConfName) {
        mConfName = aConfName;
    }
}

void Call::setConfTitle(const QString& aConfTitle)
{
    if (mConfTitle != aConfTitle) {
        mConfTitle = aConfTitle;
    }
}

void Call::setContact(const std::shared_ptr<Contact>& aContact)
{
    mContact = aContact;
}

void Call::setContacts(const QList<std::shared_ptr<Contact>>& aContacts)
{
    // Only raw pointers are kept, so the shared pointers in the argument do not prolong any
    // contact's life through this list.
    mContacts.clear();
    for (const std::shared_ptr<Contact>& contact : aContacts) {
        if (contact) {
            mContacts.append(contact.get());
        }
    }
    participantsEdited();
}

void Call::setTimeStart(const QString& aText)
{
    // Empty text leaves the known start as it is instead of clearing it, and text equal to the
    // stored moment skips the parsing and formatting.
    if (aText.isEmpty() || aText == storedText(mStart)) {
        return;
    }
    // If the text gives no valid moment, the formatted texts below come out empty and duration
    // returns its dash.
    mStart = ZevUtility::readUtc(aText);
    const QDateTime local = mStart.toLocalTime();
    mTimeStart = local.toString(QStringLiteral("HH:mm"));
    // Today's calls show their clock time: the start's local date against today's local date.
    if (local.isValid() && local.date() == QDate::currentDate()) {
        mDateStart = mTimeStart;
    } else {
        mDateStart = local.toString(QStringLiteral("dd MMM"));
    }
}

void Call::setTimeEnd(const QString& aText)
{
    if (aText.isEmpty() || aText == storedText(mEnd)) {
        return;
    }
    mEnd = ZevUtility::readUtc(aText);
    mTimeEnd = mEnd.toLocalTime().toString(QStringLiteral("HH:mm"));
}

void Call::rebuildPartecipants()
{
    QStringList names;
    for (const Contact* contact : std::as_const(mContacts)) {
        // The QML functions store the pointer they are given, null included, so the names have to
        // skip nulls here even though setContacts filters them.
        if (contact) {
            names.append(contact->displayName());
        }
    }
    mPartecipants = names.join(QStringLiteral(", "));
}

void Call::participantsEdited()
{
    // The text is rebuilt before either signal, so a handler that reads partecipants already gets
    // the new names.
    rebuildPartecipants();
    emit contactsStrChanged();
    emit contactsChanged();
}

void Call::appendContact(QQmlListProperty<Contact>* aList, Contact* aContact)
{
    auto* call = static_cast<Call*>(aList->object);
    call->mContacts.append(aContact);
    call->participantsEdited();
}

qsizetype Call::countContacts(QQmlListProperty<Contact>* aList)
{
    return static_cast<Call*>(aList->object)->mContacts.size();
}

Contact* Call::contactAt(QQmlListProperty<Contact>* aList, qsizetype aIndex)
{
    const auto* call = static_cast<Call*>(aList->object);
    // An index outside the list yields null rather than reaching QList::at, which requires a valid
    // one.
    if (aIndex < 0 || aIndex >= call->mContacts.size()) {
        return nullptr;
    }
    return call->mContacts.at(aIndex);
}

void Call::clearContacts(QQmlListProperty<Contact>* aList)
{
    auto* call = static_cast<Call*>(aList->object);
    call->mContacts.clear();
    call->participantsEdited();
}

void Call::replaceContact(QQmlListProperty<Contact>* aList, qsizetype aIndex, Contact* aContact)
{
    auto* call = static_cast<Call*>(aList->object);
    // An index outside the list changes nothing and sends no signal.
    if (aIndex < 0 || aIndex >= call->mContacts.size()) {
        return;
    }
    call->mContacts[aIndex] = aContact;
    call->participantsEdited();
}

void Call::removeLastContact(QQmlListProperty<Contact>* aList)
{
    auto* call = static_cast<Call*>(aList->object);
    // QList::removeLast must not be called on an empty list.
    if (call->mContacts.isEmpty()) {
        return;
    }
    call->mContacts.removeLast();
    call->participantsEdited();
}
