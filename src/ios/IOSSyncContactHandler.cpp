/*
 * Reads the phone's contact records into the local cache database. handleRecords stores contact
 * records first through readContact, which turns the record's keys into name, nickname,
 * organisation, birthday, photo and note rows. It then reads the sub-records with readSubRecord,
 * filing each under every contact its "contact" array names. contactIdBySrcId maps phone
 * identifiers to local contact ids, and pendingByContact keeps sub-records whose contact has not
 * come yet; readContact inserts them when it arrives. Both persist across calls, so every batch of
 * one read must go through the same handler.
 */
#include "IOSSyncContactHandler.h"

#include "EntityLabels.h"
#include "IOSContactRecords.h"
#include "LocalDb.h"

using namespace pim;
using namespace iosrecords;

namespace {

// A missing key reads as an empty string.
QString textOf(const QMap<QString, Plist> &record, const char *key)
{
    return record.value(QLatin1String(key)).toString();
}

bool has(const QMap<QString, Plist> &record, const char *key)
{
    return record.contains(QLatin1String(key));
}

void setTypeCode(Entity &entity, int type, const QMap<QString, Plist> &record)
{
    // data2 is left unset, not set to 0, when the word is outside the type's table.
    int code = 0;
    if (typeCodeOf(type, textOf(record, "type"), &code))
        entity.values.insert(QStringLiteral("data2"), code);
}

} // namespace

IOSSyncContactHandler::IOSSyncContactHandler(LocalDb *db) : db(db) {}

IOSSyncContactHandler::~IOSSyncContactHandler() = default;

void IOSSyncContactHandler::handleRecords(const Plist &records)
{
    // A reply that is not a dictionary is ignored.
    if (!records.isDict())
        return;
    const QMap<QString, Plist> batch = records.toMap();

    // A phone may send a sub-record before its contact, in key order or in a later batch:
    // contacts go first, and a sub-record of a contact not read yet waits for it.
    QList<QPair<QString, QMap<QString, Plist>>> subRecords;
    for (auto it = batch.cbegin(); it != batch.cend(); ++it) {
        // Entries that are not dictionaries are skipped.
        if (!it.value().isDict())
            continue;
        const QMap<QString, Plist> record = it.value().toMap();
        const QString entityName = textOf(record, kEntityNameKey);
        // Records whose entity name is neither the contact entity nor a known sub-record are
        // dropped.
        if (entityName == QLatin1String(kContactEntity))
            readContact(it.key(), record);
        else if (entityTypeOf(entityName) != 0)
            subRecords.append({it.key(), record});
    }
    // Runs only after every contact of the batch has been stored, so a sub-record whose contact
    // came in the same batch finds it directly.
    for (const auto &sub : subRecords)
        readSubRecord(sub.first, entityTypeOf(textOf(sub.second, kEntityNameKey)), sub.second);
}

void IOSSyncContactHandler::insertEntity(qint64 contactId, int type, Entity entity)
{
    db->insertEntity(contactId, type, entity);
}

void IOSSyncContactHandler::readContact(const QString &id, const QMap<QString, Plist> &record)
{
    // Every row read from the contact record carries the contact's phone identifier as its srcId.
    // The sending side uses this to recognise rows the contact record carries.
    Entity name(0, id);
    name.values.insert(QStringLiteral("data2"), textOf(record, "first name"));
    name.values.insert(QStringLiteral("data7"), textOf(record, "first name yomi"));
    name.values.insert(QStringLiteral("data4"), textOf(record, "middle name"));
    name.values.insert(QStringLiteral("data3"), textOf(record, "last name"));
    name.values.insert(QStringLiteral("data8"), textOf(record, "last name yomi"));
    name.values.insert(QStringLiteral("data5"), textOf(record, "title"));
    name.values.insert(QStringLiteral("data6"), textOf(record, "suffix"));
    // The full name is formatted after all the parts are in the entity, so it sees them.
    name.values.insert(QStringLiteral("data1"), formatFullName(name));

    Contact contact(0, id, formatFullName(name));
    db->insertContact(contact);
    // The _id read after insertion is what sub-records of this phone identifier get filed under.
    contactIdBySrcId.insert(id, contact._id);

    // The name row is inserted even when every part is empty.
    insertEntity(contact._id, ENTITY_NAME, name);
    if (has(record, "nickname")) {
        Entity nickname(0, id);
        nickname.values.insert(QStringLiteral("data2"), 1);
        nickname.values.insert(QStringLiteral("data1"), textOf(record, "nickname"));
        insertEntity(contact._id, ENTITY_NICKNAME, nickname);
    }
    // One organisation row is made when any of its three keys is present, with the absent ones
    // left empty.
    if (has(record, "company name") || has(record, "department") || has(record, "job title")) {
        Entity org(0, id);
        org.values.insert(QStringLiteral("data2"), 1);
        org.values.insert(QStringLiteral("data1"), textOf(record, "company name"));
        org.values.insert(QStringLiteral("data5"), textOf(record, "department"));
        org.values.insert(QStringLiteral("data4"), textOf(record, "job title"));
        insertEntity(contact._id, ENTITY_ORGANIZATION, org);
    }
    if (has(record, "birthday")) {
        Entity birthday(0, id);
        // data2 3 marks the birthday, which addIOSContactRecord and isContactLevel test for.
        birthday.values.insert(QStringLiteral("data2"), 3);
        birthday.values.insert(QStringLiteral("data1"), dateText(record.value(QStringLiteral("birthday"))));
        insertEntity(contact._id, ENTITY_EVENT, birthday);
    }
    if (has(record, "image")) {
        Entity photo(0, id);
        photo.values.insert(QStringLiteral("data15"), record.value(QStringLiteral("image")).toByteArray());
        insertEntity(contact._id, ENTITY_PHOTO, photo);
    }
    if (has(record, "notes")) {
        Entity note(0, id);
        note.values.insert(QStringLiteral("data1"), textOf(record, "notes"));
        insertEntity(contact._id, ENTITY_NOTE, note);
    }

    // Sub-records that arrived before this contact.
    const QList<PendingEntity> pending = pendingByContact.take(id);
    for (const PendingEntity &p : pending)
        insertEntity(contact._id, p.type, p.entity);
}

void IOSSyncContactHandler::readSubRecord(const QString &id, int type, const QMap<QString, Plist> &record)
{
    // The sub-record's phone identifier becomes the row's srcId.
    Entity entity(0, id);
    switch (type) {
    case ENTITY_POSTAL:
        entity.values.insert(QStringLiteral("data9"), textOf(record, "postal code"));
        entity.values.insert(QStringLiteral("data7"), textOf(record, "city"));
        entity.values.insert(QStringLiteral("data8"), textOf(record, "state"));
        entity.values.insert(QStringLiteral("data10"), textOf(record, "country"));
        entity.values.insert(QStringLiteral("data11"), textOf(record, "country code"));
        entity.values.insert(QStringLiteral("data4"), textOf(record, "street"));
        entity.values.insert(QStringLiteral("data3"), textOf(record, "label"));
        // Formatted after the address parts are in the entity, since it reads them.
        entity.values.insert(QStringLiteral("data1"), formatPostalAddress(entity));
        setTypeCode(entity, type, record);
        break;
    case ENTITY_IM: {
        entity.values.insert(QStringLiteral("data1"), textOf(record, "user"));
        entity.values.insert(QStringLiteral("data3"), textOf(record, "label"));
        setTypeCode(entity, type, record);
        int service = 0;
        if (serviceCodeOf(textOf(record, "service"), &service))
            entity.values.insert(QStringLiteral("data5"), service);
        break;
    }
    case ENTITY_EVENT:
        entity.values.insert(QStringLiteral("data1"), dateText(record.value(QStringLiteral("value"))));
        entity.values.insert(QStringLiteral("data3"), textOf(record, "label"));
        setTypeCode(entity, type, record);
        break;
    default: // phone, e-mail, web address, related name
        entity.values.insert(QStringLiteral("data1"), textOf(record, "value"));
        entity.values.insert(QStringLiteral("data3"), textOf(record, "label"));
        setTypeCode(entity, type, record);
        break;
    }

    const Plist owners = record.value(QStringLiteral("contact"));
    for (int i = 0; i < owners.arraySize(); ++i) {
        const QString owner = owners.arrayItem(i).toString();
        // Id 0 means the owner has not been read yet. The row waits under the owner's identifier
        // and stays there if that contact never comes.
        const qint64 contactId = contactIdBySrcId.value(owner);
        if (contactId != 0)
            insertEntity(contactId, type, entity);
        else
            pendingByContact[owner].append(PendingEntity{type, entity});
    }
}
