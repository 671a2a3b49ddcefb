#pragma once

#include "Contact.h"
#include "ContactCombineRule.h"
#include "Sqlite3DB.h"

#include <QDir>
#include <QSharedPointer>

#include <memory>

// One contact database on one SQLite file: a local database, or the cache of a phone.
// Used by one thread at a time. Every failure throws an exception derived from std::exception.
class LocalDb
{
public:
    LocalDb(const QString &path, QSharedPointer<AbsContactCombineRule> rule);
    virtual ~LocalDb();
    LocalDb(const LocalDb &) = delete;
    LocalDb &operator=(const LocalDb &) = delete;

    // File and transactions.
    void create();
    void close();
    bool closeAndRemove();
    static QDir dataDir();
    void beginTransaction();
    void endTransaction(bool commit);
    // Rolls the current transaction level back on an error path; never throws, so that the
    // failure being handled is the one reported.
    void rollbackTransaction() noexcept;
    void ensureOpen();

    // Rows.
    void insertContact(pim::Contact &contact);
    void updateContact(const pim::Contact &contact);
    void deleteContact(qint64 contactId);
    void setContactSrcId(qint64 contactId, const QString &srcId);
    void replaceContactSrcId(const QString &oldSrcId, const QString &newSrcId);
    void insertEntity(qint64 contactId, int type, pim::Entity &entity);
    void updateEntity(int type, const pim::Entity &entity);
    void deleteEntity(qint64 entityId);
    void setEntitySrcId(qint64 entityId, const QString &srcId);
    void replaceEntitySrcId(const QString &oldSrcId, const QString &newSrcId);
    static void readEntity(Sqlite3Cursor &cursor, int type, pim::Entity &entity);

    // Listing, search and groups.
    QList<pim::Contact> contacts(qint64 groupId, const QString &keyword);
    pim::Contact contact(qint64 contactId);
    QList<pim::Group> groups();
    qint64 findContactByName(const QString &fullName);
    qint64 findOrCreateGroup(const QString &name);
    void deleteGroup(qint64 groupId);
    void removeGroupMemberships(qint64 contactId);
    pim::Entity setContactGroup(qint64 contactId, qint64 groupId, const QString &groupName);

    // Merge of an incoming contact by full name under this database's rule.
    QMap<int, QList<pim::Entity>> importContact(const pim::Contact &src, pim::Contact &out,
                                                bool *merged);
    bool mergeEntity(int type, const QList<pim::Entity> &stored, const pim::Entity &incoming,
                     pim::Entity &out);
    // Adds to into what a later importContact into the same contact wrote: a row written by
    // both keeps its last form. A transfer sends every row that any merge of its list wrote.
    static void addWritten(QMap<int, QList<pim::Entity>> &into, const QMap<int, QList<pim::Entity>> &more);

    QSharedPointer<AbsContactCombineRule> rule;
    Sqlite3DB db;
    QString path;

private:
    struct MergeTarget;
    struct MergeCache;

    qint64 findNamelessMatch(const pim::Contact &src);
    // The stored contact under merge: the cached one, or read from the file into once.
    MergeTarget &mergeTarget(qint64 contactId, MergeTarget &once);
    bool mergeInto(int type, MergeTarget &target, const pim::Entity &incoming, pim::Entity &out,
                   int *position);
    // Called by every write outside the merge: what the merge remembers may no longer hold.
    void forgetMerges() noexcept;

    // The contacts that merges of the current transaction have read or written, so that many
    // cards of one name do not read the whole contact again for each card.
    std::unique_ptr<MergeCache> m_merges;
    bool m_merging = false;
};
