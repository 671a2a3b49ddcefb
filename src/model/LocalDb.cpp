#include "LocalDb.h"

#include "AppDataDir.h"
#include "EntityLabels.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <stdexcept>

using namespace pim;

namespace {

const int kOpenReadWrite = 2;       // SQLITE_OPEN_READWRITE: the file must exist
const int kOpenNoMutex = 0x8000;    // SQLITE_OPEN_NOMUTEX: one thread at a time uses a database

// The value columns that each entity type stores, in order.
const QStringList &columnsOf(int type)
{
    static const QStringList none;
    static const QList<QStringList> table = [] {
        auto cols = [](std::initializer_list<int> numbers) {
            QStringList list;
            for (int n : numbers)
                list << QStringLiteral("data%1").arg(n);
            return list;
        };
        QList<QStringList> t(14);
        t[ENTITY_NAME] = cols({1, 2, 3, 4, 5, 6, 7, 8});
        t[ENTITY_PHOTO] = cols({4, 15});
        t[ENTITY_PHONE] = cols({1, 2, 3});
        t[ENTITY_EMAIL] = cols({1, 2, 3});
        t[ENTITY_NICKNAME] = cols({1, 2, 3});
        t[ENTITY_EVENT] = cols({1, 2, 3});
        t[ENTITY_GROUP] = cols({1, 2});
        t[ENTITY_IM] = cols({1, 2, 3, 5, 6});
        t[ENTITY_NOTE] = cols({1});
        t[ENTITY_ORGANIZATION] = cols({1, 2, 3, 4, 5, 6, 7, 9});
        t[ENTITY_RELATION] = cols({1, 2, 3});
        t[ENTITY_POSTAL] = cols({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
        t[ENTITY_WEBSITE] = cols({1, 2, 3});
        return t;
    }();
    if (type < ENTITY_NAME || type > ENTITY_WEBSITE)
        return none;
    return table.at(type);
}

QString buildInsertTemplate(const QStringList &columns)
{
    if (columns.isEmpty())
        return QString();
    QStringList marks;
    for (int i = 0; i < columns.size() + 3; ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("insert into data(contact_id,type,src_id,%1) values(%2)")
        .arg(columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
}

QString buildUpdateFragment(const QStringList &columns)
{
    QStringList parts;
    for (const QString &column : columns)
        parts << column + QStringLiteral("=?");
    return parts.join(QLatin1Char(','));
}

// Statement texts per type, built once: the same text also finds its prepared statement.
QString insertTemplate(int type)
{
    static const QList<QString> table = [] {
        QList<QString> t;
        for (int type = 0; type <= ENTITY_WEBSITE; ++type)
            t << buildInsertTemplate(columnsOf(type));
        return t;
    }();
    return type >= 0 && type < table.size() ? table.at(type) : QString();
}

QString updateFragment(int type)
{
    static const QList<QString> table = [] {
        QList<QString> t;
        for (int type = 0; type <= ENTITY_WEBSITE; ++type)
            t << buildUpdateFragment(columnsOf(type));
        return t;
    }();
    return type >= 0 && type < table.size() ? table.at(type) : QString();
}

void addValueParams(Sqlite3Sql &sql, int type, const Entity &entity)
{
    for (const QString &column : columnsOf(type)) {
        if (type == ENTITY_PHOTO && column == QLatin1String("data15")) {
            sql.addBlobParam(entity.values.value(column).toByteArray());
        } else if (type == ENTITY_PHOTO && column == QLatin1String("data4")) {
            // The digest always describes the bytes actually stored.
            sql.addTextParam(entityPhotoHash(entity));
        } else {
            sql.addTextParam(valueText(entity.values.value(column)));
        }
    }
}

// Rolls back one transaction level on an error path without letting a second failure replace
// the one being handled.
void rollbackQuietly(Sqlite3DB &db) noexcept
{
    try {
        db.rollbackTran();
    } catch (...) {
    }
}

} // namespace

LocalDb::LocalDb(const QString &path, QSharedPointer<AbsContactCombineRule> rule)
    : rule(std::move(rule)), path(path)
{
}

LocalDb::~LocalDb() = default;

// ---- file and transactions ----

void LocalDb::create()
{
    // Emptying the file under an open connection would leave it writing to a file that is gone.
    close();
    if (QFileInfo::exists(path))
        QFile::remove(path);
    // The folders of the data folder are made as they are asked for, without a word when that
    // fails (a home folder the user may not write to); a database needs its folder, so a missing
    // one is made here, and when it cannot be, the folder and the reason are what the user sees
    // (the copy would only say that the file's folder is missing).
    const QString folder = QFileInfo(path).absolutePath();
    QString reason;
    if (!makeFolder(folder, &reason))
        throw std::runtime_error(QStringLiteral("The folder %1 could not be made: %2")
                                     .arg(QDir::toNativeSeparators(folder), reason)
                                     .toUtf8()
                                     .toStdString());
    QFile templ(QStringLiteral(":res/db.db"));
    if (!templ.copy(path))
        throw std::runtime_error(templ.errorString().toUtf8().toStdString());
    QFile::setPermissions(path, QFile::ReadUser | QFile::WriteUser);
}

void LocalDb::close()
{
    forgetMerges();
    db.close();
}

bool LocalDb::closeAndRemove()
{
    forgetMerges();
    if (db.handle())
        db.close();
    return QFile::remove(path);
}

QDir LocalDb::dataDir()
{
    const QString folder = appDataDir().absoluteFilePath(QStringLiteral("data"));
    QDir().mkpath(folder);
    return QDir(folder);
}

void LocalDb::ensureOpen()
{
    if (db.handle())
        return;
    db.openThrow(path, kOpenReadWrite | kOpenNoMutex);
    // SQLite's default page cache is kept: a larger one measured slower on a long import (its
    // memory is touched page by page) and raised the peak memory.
    // Files made by older builds lack the index that keeps name lookups off a full scan.
    try {
        db.executeThrow(Sqlite3Sql("create index if not exists index_contacts_full_name_nocase "
                                   "on contact (full_name collate nocase)"));
    } catch (const std::exception &) {
        // A read-only file still works, only slower.
    }
}

void LocalDb::beginTransaction()
{
    ensureOpen();
    db.beginTran();
}

void LocalDb::endTransaction(bool commit)
{
    if (commit) {
        ensureOpen();
        db.commitTran();
    } else {
        rollbackTransaction();
    }
}

void LocalDb::rollbackTransaction() noexcept
{
    forgetMerges();
    // A connection that is gone has nothing left to undo.
    if (db.handle())
        rollbackQuietly(db);
}

// ---- rows ----

void LocalDb::insertContact(Contact &contact)
{
    forgetMerges();
    ensureOpen();
    Sqlite3Sql sql("insert into contact(src_id,full_name) values(?,?)");
    sql.addTextParam(contact.srcId);
    sql.addTextParam(contact.fullName);
    db.executeThrow(sql);
    contact._id = db.lastInsertId();
}

void LocalDb::updateContact(const Contact &contact)
{
    forgetMerges();
    ensureOpen();
    Sqlite3Sql sql("update contact set src_id=?, full_name=? where _id=?");
    sql.addTextParam(contact.srcId);
    sql.addTextParam(contact.fullName);
    sql.addInt64Param(contact._id);
    db.executeThrow(sql);
}

void LocalDb::deleteContact(qint64 contactId)
{
    forgetMerges();
    ensureOpen();
    db.executeThrow(Sqlite3Sql(QStringLiteral("delete from data where contact_id=%1").arg(contactId)));
    db.executeThrow(Sqlite3Sql(QStringLiteral("delete from contact where _id=%1").arg(contactId)));
}

void LocalDb::setContactSrcId(qint64 contactId, const QString &srcId)
{
    forgetMerges();
    ensureOpen();
    Sqlite3Sql sql("update contact set src_id=? where _id=?");
    sql.addTextParam(srcId);
    sql.addInt64Param(contactId);
    db.executeThrow(sql);
}

void LocalDb::replaceContactSrcId(const QString &oldSrcId, const QString &newSrcId)
{
    forgetMerges();
    ensureOpen();
    Sqlite3Sql sql("update contact set src_id=? where src_id=?");
    sql.addTextParam(newSrcId);
    sql.addTextParam(oldSrcId);
    db.executeThrow(sql);
}

namespace {
// Only the thirteen entity types have columns; anything else fails before a row changes.
void requireKnownType(int type)
{
    if (type < ENTITY_NAME || type > ENTITY_WEBSITE)
        throw Sqlite3Exception(QStringLiteral("Unknown entity type %1").arg(type), 21 /* SQLITE_MISUSE */);
}
} // namespace

void LocalDb::insertEntity(qint64 contactId, int type, Entity &entity)
{
    forgetMerges();
    ensureOpen();
    requireKnownType(type);
    Sqlite3Sql sql;
    sql.addInt64Param(contactId);
    sql.addIntParam(type);
    sql.addTextParam(entity.srcId);
    sql.appendSql(insertTemplate(type));
    addValueParams(sql, type, entity);
    db.executeThrow(sql);
    entity._id = db.lastInsertId();
}

void LocalDb::updateEntity(int type, const Entity &entity)
{
    forgetMerges();
    ensureOpen();
    requireKnownType(type);
    Sqlite3Sql sql("update data set src_id=?,");
    sql.addTextParam(entity.srcId);
    sql.appendSql(updateFragment(type));
    addValueParams(sql, type, entity);
    sql.appendSql(QStringLiteral(" where _id=?"));
    sql.addInt64Param(entity._id);
    db.executeThrow(sql);
}

void LocalDb::deleteEntity(qint64 entityId)
{
    forgetMerges();
    ensureOpen();
    db.executeThrow(Sqlite3Sql(QStringLiteral("delete from data where _id=%1").arg(entityId)));
}

void LocalDb::setEntitySrcId(qint64 entityId, const QString &srcId)
{
    forgetMerges();
    ensureOpen();
    Sqlite3Sql sql("update data set src_id=? where _id=?");
    sql.addTextParam(srcId);
    sql.addInt64Param(entityId);
    db.executeThrow(sql);
}

void LocalDb::replaceEntitySrcId(const QString &oldSrcId, const QString &newSrcId)
{
    forgetMerges();
    ensureOpen();
    Sqlite3Sql sql("update data set src_id=? where src_id=?");
    sql.addTextParam(newSrcId);
    sql.addTextParam(oldSrcId);
    db.executeThrow(sql);
}

void LocalDb::readEntity(Sqlite3Cursor &cursor, int type, Entity &entity)
{
    for (const QString &column : columnsOf(type)) {
        if (column == QLatin1String("data15"))
            entity.values.insert(column, cursor.getBlob(column));
        else
            entity.values.insert(column, cursor.getText(column));
    }
}

// ---- listing, search and groups ----

QList<Contact> LocalDb::contacts(qint64 groupId, const QString &keyword)
{
    ensureOpen();
    Sqlite3Sql sql("select d.*,c.full_name,c.src_id as csrc_id from data as d inner join contact "
                   "as c on d.contact_id=c._id");
    if (groupId != 0 || !keyword.isEmpty())
        sql.appendSql(QStringLiteral(" where 1=1"));
    if (groupId != 0) {
        sql.appendSql(QStringLiteral(" and contact_id in (select contact_id from data where "
                                     "type=? and %1=?)")
                          .arg(QStringLiteral("data1")));
        sql.addIntParam(ENTITY_GROUP);
        sql.addTextParam(QString::number(groupId));
    }
    if (!keyword.isEmpty()) {
        sql.appendSql(QStringLiteral(" and contact_id in (select contact_id from data where type "
                                     "not in (?,?) and data1 like ? escape '\\')"));
        sql.addIntParam(ENTITY_GROUP);
        sql.addIntParam(ENTITY_PHOTO);
        // The keyword is text: LIKE's wildcards in it stand for themselves.
        QString literal = keyword;
        literal.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
            .replace(QLatin1Char('%'), QLatin1String("\\%"))
            .replace(QLatin1Char('_'), QLatin1String("\\_"));
        sql.addTextParam(QLatin1Char('%') + literal + QLatin1Char('%'));
    }
    sql.appendSql(QStringLiteral(" order by contact_id asc"));

    Sqlite3Cursor cursor = db.queryThrow(sql);
    QList<Contact> result;
    Contact current;
    bool building = false;
    while (cursor.moveNext()) {
        const qint64 contactId = cursor.getInt64(QStringLiteral("contact_id"));
        if (!building || contactId != current._id) {
            if (building)
                result.append(current);
            current = Contact(contactId, cursor.getText(QStringLiteral("csrc_id")),
                              cursor.getText(QStringLiteral("full_name")));
            building = true;
        }
        Entity entity(cursor.getInt64(QStringLiteral("_id")), cursor.getText(QStringLiteral("src_id")));
        const int type = cursor.getInt(QStringLiteral("type"));
        readEntity(cursor, type, entity);
        current.entities[type].append(entity);
    }
    if (building)
        result.append(current);
    std::sort(result.begin(), result.end(), contactLessThan);
    return result;
}

Contact LocalDb::contact(qint64 contactId)
{
    ensureOpen();
    // The id is bound rather than written into the text so that the statement is prepared once
    // for a whole merge run.
    Sqlite3Sql contactSql("select * from contact where _id=?");
    contactSql.addInt64Param(contactId);
    Sqlite3Cursor row = db.queryThrow(contactSql);
    if (!row.moveNext())
        return Contact();
    Contact result(row.getInt64(QStringLiteral("_id")), row.getText(QStringLiteral("src_id")),
                   row.getText(QStringLiteral("full_name")));
    Sqlite3Sql dataSql("select * from data where contact_id=?");
    dataSql.addInt64Param(contactId);
    Sqlite3Cursor cursor = db.queryThrow(dataSql);
    while (cursor.moveNext()) {
        Entity entity(cursor.getInt64(QStringLiteral("_id")), cursor.getText(QStringLiteral("src_id")));
        const int type = cursor.getInt(QStringLiteral("type"));
        readEntity(cursor, type, entity);
        result.entities[type].append(entity);
    }
    return result;
}

QList<Group> LocalDb::groups()
{
    ensureOpen();
    Sqlite3Cursor cursor = db.queryThrow(Sqlite3Sql("select * from contact_group order by name asc"));
    QList<Group> result;
    while (cursor.moveNext())
        result.append(Group(cursor.getInt64(QStringLiteral("_id")), cursor.getText(QStringLiteral("name"))));
    return result;
}

qint64 LocalDb::findContactByName(const QString &fullName)
{
    ensureOpen();
    // Equality under NOCASE is a LIKE without wildcards: the name is a value, never a pattern,
    // and only ASCII letters fold. Unlike LIKE on a bound pattern, it needs no re-preparing per
    // name and always uses the NOCASE index.
    Sqlite3Sql sql("select _id,src_id from contact where full_name = ? collate nocase limit 1");
    sql.addTextParam(fullName);
    Sqlite3Cursor cursor = db.queryThrow(sql);
    return cursor.moveNext() ? cursor.getInt64(0) : 0;
}

qint64 LocalDb::findOrCreateGroup(const QString &name)
{
    Sqlite3Sql query("select _id from contact_group where name = ? collate nocase");
    query.addTextParam(name);
    Sqlite3Cursor cursor = db.queryThrow(query);
    if (cursor.moveNext())
        return cursor.getInt64(0);
    Sqlite3Sql insert("insert into contact_group(name) values(?)");
    insert.addTextParam(name);
    db.executeThrow(insert);
    return db.lastInsertId();
}

void LocalDb::deleteGroup(qint64 groupId)
{
    forgetMerges();
    ensureOpen();
    db.executeThrow(Sqlite3Sql(QStringLiteral("delete from contact_group where _id=%1").arg(groupId)));
}

void LocalDb::removeGroupMemberships(qint64 contactId)
{
    forgetMerges();
    db.executeThrow(Sqlite3Sql(QStringLiteral("delete from data where type=%1 and contact_id=%2")
                                   .arg(int(ENTITY_GROUP))
                                   .arg(contactId)));
}

Entity LocalDb::setContactGroup(qint64 contactId, qint64 groupId, const QString &groupName)
{
    forgetMerges();
    removeGroupMemberships(contactId);
    Sqlite3Sql sql(QStringLiteral("insert into data(type,contact_id,%1,%2) values(?,?,?,?)")
                       .arg(QStringLiteral("data1"), QStringLiteral("data2")));
    sql.addIntParam(ENTITY_GROUP);
    sql.addInt64Param(contactId);
    sql.addTextParam(QString::number(groupId));
    sql.addTextParam(groupName);
    db.executeThrow(sql);
    Entity entity(db.lastInsertId(), QString());
    entity.values.insert(QStringLiteral("data1"), QVariant(qint64(groupId)));
    entity.values.insert(QStringLiteral("data2"), groupName);
    return entity;
}

// ---- merge ----

// One contact under merge: its rows as stored, and per type the match keys of its entities, so
// that an incoming entity finds its stored form without comparing it with every stored one.
struct LocalDb::MergeTarget
{
    Contact contact;
    QHash<int, QHash<QString, int>> positions; // type -> match text -> first place in the list
};

struct LocalDb::MergeCache
{
    quint64 transaction = 0;
    QHash<qint64, MergeTarget> targets;
    QSet<qint64> seen; // merged into once in this transaction: cached from the second time on
};

namespace {

// Contacts kept per transaction before the cache starts over; more than the distinct names of
// the largest merges seen, small enough to keep memory flat on a large import.
const int kMergeCacheContacts = 4096;

QString matchText(const Entity &entity, const QStringList &keys)
{
    QString text;
    for (const QString &key : keys) {
        text += valueText(entity.values.value(key));
        text += QChar(0x1f);
    }
    return text;
}

QHash<QString, int> positionsOf(const QList<Entity> &list, const QStringList &match)
{
    QHash<QString, int> positions;
    positions.reserve(list.size());
    // The first entity in list order is the one found, as in the plain comparison.
    for (int i = int(list.size()) - 1; i >= 0; --i)
        positions.insert(matchText(list.at(i), match), i);
    return positions;
}

// An entity that says nothing under its rule's required keys would become an empty row (a phone
// without a number); a membership needs a group name. A photo is also known by its bytes.
bool saysNothing(const AbsContactCombineRule &rule, int type, const Entity &incoming)
{
    if (type == ENTITY_GROUP)
        return valueText(incoming.values.value(QStringLiteral("data2"))).isEmpty();
    const QStringList required = rule.requiredKeys(type);
    if (required.isEmpty() || !isEntityEmpty(incoming, required))
        return false;
    return type != ENTITY_PHOTO || incoming.values.value(QStringLiteral("data15")).toByteArray().isEmpty();
}

// Takes the non-empty incoming values under the merge keys into out; false when that leaves a
// found stored entity as it was, so that an unchanged row is never rewritten.
bool takeValues(const Entity &incoming, const QStringList &merge, Entity &out)
{
    if (entitiesEqual(out, incoming, merge))
        return false;
    const Entity before = out;
    for (const QString &key : merge) {
        const QVariant value = incoming.values.value(key);
        if (!valueText(value).isEmpty())
            out.values.insert(key, value);
    }
    return out._id == 0 || !entitiesEqual(before, out, merge);
}

} // namespace

void LocalDb::forgetMerges() noexcept
{
    if (!m_merging && m_merges)
        m_merges->targets.clear();
}

LocalDb::MergeTarget &LocalDb::mergeTarget(qint64 contactId, MergeTarget &once)
{
    if (!m_merges)
        m_merges.reset(new MergeCache);
    if (m_merges->transaction != db.transactionSerial()) {
        m_merges->targets.clear();
        m_merges->seen.clear();
        m_merges->transaction = db.transactionSerial();
    }
    auto it = m_merges->targets.find(contactId);
    if (it != m_merges->targets.end())
        return *it;
    // Most contacts of an import get one card: caching them all would only cost memory.
    if (!m_merges->seen.contains(contactId)) {
        m_merges->seen.insert(contactId);
        once.contact = contact(contactId);
        return once;
    }
    if (m_merges->targets.size() >= kMergeCacheContacts)
        m_merges->targets.clear();
    MergeTarget &target = m_merges->targets[contactId];
    target.contact = contact(contactId);
    return target;
}

qint64 LocalDb::findNamelessMatch(const Contact &src)
{
    // A card without a name is recognised by its organisation, or, without one, by its first
    // e-mail address or phone number; only among stored contacts without a name.
    auto firstText = [&](int type) {
        for (const Entity &e : src.entities.value(type)) {
            const QString text = valueText(e.values.value(QStringLiteral("data1")));
            if (!text.isEmpty())
                return text;
        }
        return QString(QLatin1String(""));
    };
    const QString organization = firstText(ENTITY_ORGANIZATION);
    const QString email = firstText(ENTITY_EMAIL);
    const QString phone = firstText(ENTITY_PHONE);
    if (organization.isEmpty() && email.isEmpty() && phone.isEmpty())
        return 0;
    Sqlite3Sql sql("select c._id from contact as c where c.full_name = '' and ("
                   "?1 <> '' and exists(select 1 from data where contact_id = c._id and type = ?4 "
                   "and data1 = ?1 collate nocase) "
                   "or ?1 = '' and not exists(select 1 from data where contact_id = c._id and type = ?4 "
                   "and data1 <> '') and ("
                   "?2 <> '' and (select data1 from data where contact_id = c._id and type = ?5 "
                   "order by _id limit 1) = ?2 "
                   "or ?3 <> '' and (select data1 from data where contact_id = c._id and type = ?6 "
                   "order by _id limit 1) = ?3)) "
                   "order by c._id limit 1");
    sql.addTextParam(organization);
    sql.addTextParam(email);
    sql.addTextParam(phone);
    sql.addIntParam(ENTITY_ORGANIZATION);
    sql.addIntParam(ENTITY_EMAIL);
    sql.addIntParam(ENTITY_PHONE);
    Sqlite3Cursor cursor = db.queryThrow(sql);
    return cursor.moveNext() ? cursor.getInt64(0) : 0;
}

QMap<int, QList<Entity>> LocalDb::importContact(const Contact &src, Contact &out, bool *merged)
{
    ensureOpen();
    const qint64 id = src.fullName.isEmpty() ? findNamelessMatch(src) : findContactByName(src.fullName);
    db.beginTran();

    QMap<int, QList<Entity>> written;
    MergeTarget uncached;
    MergeTarget *target = nullptr;
    m_merging = true;
    try {
        if (id != 0) {
            target = &mergeTarget(id, uncached);
        } else {
            Contact created(0, QString(), src.fullName);
            insertContact(created);
            // A new contact is not cached: most never see a second card.
            target = &uncached;
            target->contact = created;
            const QList<Entity> names = src.entities.value(ENTITY_NAME);
            if (!names.isEmpty()) {
                Entity name = names.first();
                name.srcId.clear();
                insertEntity(created._id, ENTITY_NAME, name);
                target->contact.entities[ENTITY_NAME].append(name);
                written[ENTITY_NAME].append(name);
            }
        }
        Contact &stored = target->contact;

        for (auto it = src.entities.cbegin(); it != src.entities.cend(); ++it) {
            const int type = it.key();
            for (const Entity &incoming : it.value()) {
                Entity m;
                int position = -1;
                if (!mergeInto(type, *target, incoming, m, &position))
                    continue;
                if (type == ENTITY_GROUP) {
                    const qint64 gid = findOrCreateGroup(m.values.value(QStringLiteral("data2")).toString());
                    m.values.insert(QStringLiteral("data1"), QVariant(qint64(gid)));
                }
                QList<Entity> &list = stored.entities[type];
                auto positions = target->positions.find(type);
                const QStringList match = positions != target->positions.end() ? rule->matchKeys(type)
                                                                               : QStringList();
                if (m._id == 0) {
                    insertEntity(stored._id, type, m);
                    list.append(m);
                    // An earlier entity with the same match keys stays the one found.
                    if (positions != target->positions.end() && !positions->contains(matchText(m, match)))
                        positions->insert(matchText(m, match), int(list.size()) - 1);
                } else {
                    updateEntity(type, m);
                    // The match keys of the written entity rarely change; when they do, the
                    // type is indexed anew when next needed.
                    if (positions != target->positions.end()
                        && matchText(list.at(position), match) != matchText(m, match))
                        target->positions.erase(positions);
                    list[position] = m;
                }
                written[type].append(m);
            }
        }
        db.commitTran();
    } catch (...) {
        m_merging = false;
        if (m_merges)
            m_merges->targets.clear();
        rollbackQuietly(db);
        throw;
    }
    m_merging = false;
    out = target->contact;
    *merged = id != 0;
    // Outside a caller's transaction nothing vouches for the rows until the next call.
    if (db.transactionDepth() == 0 && m_merges)
        m_merges->targets.clear();
    return written;
}

bool LocalDb::mergeInto(int type, MergeTarget &target, const Entity &incoming, Entity &out, int *position)
{
    bool single = false;
    const QStringList merge = rule->mergeKeys(type, &single);
    if (merge.isEmpty() || saysNothing(*rule, type, incoming))
        return false;
    const QList<Entity> stored = target.contact.entities.value(type);
    if (single) {
        *position = stored.isEmpty() ? -1 : 0;
    } else {
        const QStringList match = rule->matchKeys(type);
        auto positions = target.positions.find(type);
        if (positions == target.positions.end())
            positions = target.positions.insert(type, positionsOf(stored, match));
        *position = positions->value(matchText(incoming, match), -1);
    }
    if (*position >= 0)
        out = stored.at(*position);
    return takeValues(incoming, merge, out);
}

void LocalDb::addWritten(QMap<int, QList<Entity>> &into, const QMap<int, QList<Entity>> &more)
{
    for (auto it = more.cbegin(); it != more.cend(); ++it) {
        QList<Entity> &list = into[it.key()];
        for (const Entity &entity : it.value()) {
            auto pos = std::find_if(list.begin(), list.end(),
                                    [&](const Entity &e) { return e._id == entity._id; });
            if (pos != list.end())
                *pos = entity;
            else
                list.append(entity);
        }
    }
}

bool LocalDb::mergeEntity(int type, const QList<Entity> &stored, const Entity &incoming, Entity &out)
{
    bool single = false;
    const QStringList match = rule->matchKeys(type);
    const QStringList merge = rule->mergeKeys(type, &single);
    if (merge.isEmpty() || saysNothing(*rule, type, incoming))
        return false;

    if (single) {
        if (!stored.isEmpty())
            out = stored.first();
    } else {
        for (const Entity &candidate : stored) {
            if (entitiesEqual(candidate, incoming, match)) {
                out = candidate;
                break;
            }
        }
    }
    return takeValues(incoming, merge, out);
}
