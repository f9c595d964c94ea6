#pragma once
// One entry of the call log: a call with one contact or a group call, its start and end, its
// outcome and its participants. The application state creates one for a call in progress and
// fills it as the call proceeds.
//
// The participants are plain pointers: the call does not own them, the owners of the contacts
// (the contact list, the group member lists) keep them alive while the call is shown.
//
// Threading: created and changed on the main thread; no lock.
#include "models/Contact.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QQmlListProperty>
#include <QString>

#include <memory>

class Call : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("QML.ListPropertyAssignBehavior", "ReplaceIfNotDefault")
    Q_PROPERTY(int reqID READ reqID WRITE setReqID NOTIFY reqIDChanged)
    Q_PROPERTY(int callOutcome READ callOutcome CONSTANT)
    Q_PROPERTY(QString confName READ confName CONSTANT)
    Q_PROPERTY(QString confTitle READ confTitle CONSTANT)
    Q_PROPERTY(bool isVideoEnabled READ isVideoEnabled CONSTANT)
    Q_PROPERTY(QString dateStart READ dateStart CONSTANT)
    // The name is the one the views bind to.
    Q_PROPERTY(QString partecipants READ partecipants NOTIFY contactsStrChanged)
    Q_PROPERTY(bool isPersonal READ isPersonal CONSTANT)
    Q_PROPERTY(const Contact* contact READ contact CONSTANT)
    Q_PROPERTY(QQmlListProperty<Contact> contacts READ contacts NOTIFY contactsChanged)
    Q_PROPERTY(QString timeEnd READ timeEnd CONSTANT)
    Q_PROPERTY(QString timeStart READ timeStart CONSTANT)
    Q_PROPERTY(QString duration READ duration CONSTANT)
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
    Q_PROPERTY(bool isGroupCall READ isGroupCall CONSTANT)

public:
    // For QML: no peer, request id -1.
    explicit Call(QObject* aParent = nullptr);
    explicit Call(const std::shared_ptr<Contact>& aContact, QObject* aParent = nullptr);
    // The start and end are ISO 8601 texts, read as UTC when they carry no zone. The participant
    // text stays empty until setContacts.
    Call(const std::shared_ptr<Contact>& aContact, int aReqID, int aCallOutcome, int aSrcID,
         const QString& aConfName, const QString& aConfTitle, bool aIsVideoEnabled, bool aIsPersonal,
         const QString& aTimeStart, const QString& aTimeEnd, const QList<Contact*>& aContacts,
         QObject* aParent = nullptr);
    ~Call() override = default;

    int reqID() const { return mReqID; }
    int callOutcome() const { return mCallOutcome; }
    int srcID() const { return mSrcID; }
    QString confName() const { return mConfName; }
    QString confTitle() const { return mConfTitle; }
    bool isVideoEnabled() const { return mIsVideoEnabled; }
    bool isPersonal() const { return mIsPersonal; }
    QString dateStart() const { return mDateStart; }
    QString timeStart() const { return mTimeStart; }
    QString timeEnd() const { return mTimeEnd; }
    QDateTime startDateTime() const { return mStart; }
    QDateTime endDateTime() const { return mEnd; }
    QString partecipants() const { return mPartecipants; }
    QList<Contact*> contactList() const { return mContacts; }
    // The peer, marked as owned by the native side before QML sees it.
    const Contact* contact() const;
    std::shared_ptr<Contact> sharedContact() const { return mContact; }
    QQmlListProperty<Contact> contacts();
    // "hh:mm:ss" from start to end; "-" while either is unknown.
    QString duration() const;
    QString displayName() const;
    bool isGroupCall() const { return mContacts.size() > 1; }

    void setReqID(int aReqID);
    void setCallOutcome(int aCallOutcome);
    void setSrcID(int aSrcID);
    void setIsVideoEnabled(bool aIsVideoEnabled);
    void setConfName(const QString& aConfName);
    void setConfTitle(const QString& aConfTitle);
    void setContact(const std::shared_ptr<Contact>& aContact);
    // The non-null entries become the participants, in order.
    void setContacts(const QList<std::shared_ptr<Contact>>& aContacts);
    void setTimeStart(const QString& aText);
    void setTimeEnd(const QString& aText);

signals:
    void reqIDChanged(int newReqID);
    void contactsChanged();
    void contactsStrChanged();

private:
    static void appendContact(QQmlListProperty<Contact>* aList, Contact* aContact);
    static qsizetype countContacts(QQmlListProperty<Contact>* aList);
    static Contact* contactAt(QQmlListProperty<Contact>* aList, qsizetype aIndex);
    static void clearContacts(QQmlListProperty<Contact>* aList);
    static void replaceContact(QQmlListProperty<Contact>* aList, qsizetype aIndex, Contact* aContact);
    static void removeLastContact(QQmlListProperty<Contact>* aList);
    void participantsEdited();
    void rebuildPartecipants();

    int mReqID = -1;
    int mCallOutcome = 0;
    int mSrcID = -1;
    QString mConfName;
    QString mConfTitle;
    bool mIsVideoEnabled = false;
    bool mIsPersonal = false;
    QString mDateStart;
    QString mTimeStart;
    QString mTimeEnd;
    QDateTime mStart;
    QDateTime mEnd;
    std::shared_ptr<Contact> mContact;
    QString mPartecipants;
    QList<Contact*> mContacts;
};

using CallPtr = std::shared_ptr<Call>;
Q_DECLARE_METATYPE(std::shared_ptr<Call>)
