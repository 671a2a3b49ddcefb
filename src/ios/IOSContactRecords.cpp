/*
 * Translates between the program's contact rows (values under keys such as data1 and data2, filed
 * by entity type) and the records of the phone's contacts data class. One table of sub-record
 * kinds drives every lookup by entity type: entity name, the leading number of temporary
 * identifiers, and the pairs of type words and codes. A second table does the same for IM service
 * words. addIOSContactRecord turns the contact's own rows into one contact record.
 * addIOSEntityRecord turns one other row into a sub-record that names its contact in the "contact"
 * array. Both add into a caller's dictionary keyed by record identifier.
 */
#include "IOSContactRecords.h"

#include "EntityLabels.h"

#include <QRegularExpression>

using namespace pim;

namespace iosrecords {

const char kEntityNameKey[] = "com.apple.syncservices.RecordEntityName";
const char kContactEntity[] = "com.apple.contacts.Contact";
const char kDeletionMarker[] = "___EmptyParameterString___";

namespace {

// Word lookups take the first pair with that word, and code lookups take the first pair with that
// code. Every table ends with "other" paired with 0, so an unset type code round-trips as "other".
struct SubRecordKind
{
    int type;
    const char *entityName;
    int propertyCode;
    QList<QPair<QString, int>> typeWords;
};

const QList<SubRecordKind> &subRecordKinds()
{
    // The table is built once, on first use, and handed out by reference. The seven kinds here are
    // the only entity types with sub-records; name, organisation, nickname, photo and note rows
    // have none.
    static const QList<SubRecordKind> kinds = {
        {ENTITY_PHONE, "com.apple.contacts.Phone Number", 3,
         {{"home", 1}, {"mobile", 2}, {"work", 3}, {"work fax", 4}, {"home fax", 5}, {"pager", 6},
          {"main", 12}, {"other", 0}}},
        {ENTITY_EMAIL, "com.apple.contacts.Email Address", 4, {{"home", 1}, {"work", 2}, {"other", 0}}},
        {ENTITY_POSTAL, "com.apple.contacts.Street Address", 5, {{"home", 1}, {"work", 2}, {"other", 0}}},
        {ENTITY_EVENT, "com.apple.contacts.Date", 12, {{"anniversary", 1}, {"other", 0}}},
        {ENTITY_IM, "com.apple.contacts.IM", 13, {{"home", 1}, {"work", 2}, {"other", 0}}},
        {ENTITY_WEBSITE, "com.apple.contacts.URL", 22, {{"home page", 1}, {"home", 4}, {"work", 5}, {"other", 0}}},
        {ENTITY_RELATION, "com.apple.contacts.Related Name", 23,
         {{"assistant", 1}, {"brother", 2}, {"child", 3}, {"father", 5}, {"friend", 6}, {"manager", 7},
          {"mother", 8}, {"parent", 9}, {"partner", 10}, {"sister", 13}, {"spouse", 14}, {"other", 0}}},
    };
    return kinds;
}

// Returns a pointer into the static table, or null for a type without a sub-record. Each caller
// below turns null into its own empty, zero or false result.
const SubRecordKind *kindOf(int type)
{
    for (const SubRecordKind &kind : subRecordKinds()) {
        if (kind.type == type)
            return &kind;
    }
    return nullptr;
}

const QList<QPair<QString, int>> &serviceWords()
{
    static const QList<QPair<QString, int>> words = {
        {"aim", 1}, {"msn", 2}, {"yahoo", 3}, {"skype", 4}, {"qq", 5}, {"googletalk", 6},
        {"icq", 7}, {"jabber", 8}, {"gadugadu", 10}, {"facebook", 11},
    };
    return words;
}

} // namespace

// The comparison is exact. The contact entity name is not in the table, so it yields 0 like an
// unknown name does; handleRecords relies on this to tell sub-records apart.
int entityTypeOf(const QString &entityName)
{
    for (const SubRecordKind &kind : subRecordKinds()) {
        if (entityName == QLatin1String(kind.entityName))
            return kind.type;
    }
    return 0;
}

QString entityNameOf(int type)
{
    const SubRecordKind *kind = kindOf(type);
    return kind ? QString::fromLatin1(kind->entityName) : QString();
}

int propertyCodeOf(int type)
{
    const SubRecordKind *kind = kindOf(type);
    return kind ? kind->propertyCode : 0;
}

// The code is written only on a match. For example, phone with "work fax" sets 4, while "Work"
// returns false and leaves *code as it was.
bool typeCodeOf(int type, const QString &word, int *code)
{
    const SubRecordKind *kind = kindOf(type);
    if (!kind)
        return false;
    for (const auto &entry : kind->typeWords) {
        if (entry.first == word) {
            *code = entry.second;
            return true;
        }
    }
    return false;
}

// Falls back to "other" for an unknown type or a code missing from the table. For example, e-mail
// with code 7 gives "other".
QString typeWordOf(int type, int code)
{
    if (const SubRecordKind *kind = kindOf(type)) {
        for (const auto &entry : kind->typeWords) {
            if (entry.second == code)
                return entry.first;
        }
    }
    return QStringLiteral("other");
}

// Uses the same exact matching as typeCodeOf, over the service table.
bool serviceCodeOf(const QString &word, int *code)
{
    for (const auto &entry : serviceWords()) {
        if (entry.first == word) {
            *code = entry.second;
            return true;
        }
    }
    return false;
}

// For a code missing from the table, such as 9 or 0, the empty result makes the writer leave out
// the "service" key.
QString serviceWordOf(int code)
{
    for (const auto &entry : serviceWords()) {
        if (entry.second == code)
            return entry.first;
    }
    return QString();
}

// A value that is not a valid date gives an empty string rather than a malformed date text.
QString dateText(const Plist &date)
{
    const QDateTime dt = date.toDateTime();
    return dt.isValid() ? dt.toString(Qt::ISODate) : QString();
}

// The pattern is anchored, so "-12" gives 12, but "3/25/-7" and "12" give 0.
qint64 newContactIdOf(const QString &remapKey)
{
    static const QRegularExpression pattern(QStringLiteral("^-(\\d+)$"));
    const QRegularExpressionMatch match = pattern.match(remapKey);
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

// The pattern is not anchored, so the first "digits/digits/-digits" anywhere in the key counts.
// For example, "3/25/-7" gives 7 and "-12" gives 0.
qint64 newEntityIdOf(const QString &remapKey)
{
    static const QRegularExpression pattern(QStringLiteral("\\d+/\\d+/\\-(\\d+)"));
    const QRegularExpressionMatch match = pattern.match(remapKey);
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

} // namespace iosrecords

using namespace iosrecords;

namespace {

// A missing key reads as an empty string.
QString text(const Entity &entity, const char *key)
{
    return entity.values.value(QLatin1String(key)).toString();
}

void setText(Plist &record, const char *key, const QString &value)
{
    Plist item = Plist::fromString(value, false);
    record.setDictItem(QLatin1String(key), item);
}

// Empty values are left out of the record rather than written as empty strings.
void setTextIfAny(Plist &record, const char *key, const Entity &entity, const char *valueKey)
{
    const QString value = text(entity, valueKey);
    if (!value.isEmpty())
        setText(record, key, value);
}

// Data text as the program keeps it; invalid when it does not parse.
QDateTime parsedDate(const Entity &entity)
{
    return eventDateTimeFromText(text(entity, "data1"));
}

void setDate(Plist &record, const char *key, const QDateTime &dt)
{
    Plist item = Plist::fromDateTime(dt, false);
    record.setDictItem(QLatin1String(key), item);
}

// A custom label in data3 wins: the record gets "label" plus type "other". Otherwise the data2
// code becomes its word; an e-mail with data2 2 and no label gets "work", and a missing data2
// reads as 0, giving "other".
void setLabelAndType(Plist &record, int type, const Entity &entity)
{
    const QString label = text(entity, "data3");
    if (!label.isEmpty()) {
        setText(record, "label", label);
        setText(record, "type", QStringLiteral("other"));
    } else {
        setText(record, "type", typeWordOf(type, entity.values.value(QStringLiteral("data2")).toInt()));
    }
}

void insertRecord(Plist &records, const QString &id, Plist &record)
{
    records.setDictItem(id, record);
}

} // namespace

void addIOSContactRecord(Plist &records, const Contact &contact)
{
    // "display as company" is set to "person" on every contact record sent.
    Plist record = Plist::newDict(true);
    setText(record, kEntityNameKey, QLatin1String(kContactEntity));
    setText(record, "display as company", QStringLiteral("person"));

    // Gives the first row of a type, or null when there is none. Only the first name,
    // organisation, nickname, photo and note rows are sent, because the contact record holds one
    // of each.
    const auto first = [&contact](int type) -> const Entity * {
        const auto it = contact.entities.constFind(type);
        return it != contact.entities.cend() && !it->isEmpty() ? &it->first() : nullptr;
    };

    if (const Entity *name = first(ENTITY_NAME)) {
        setTextIfAny(record, "first name", *name, "data2");
        setTextIfAny(record, "first name yomi", *name, "data7");
        setTextIfAny(record, "middle name", *name, "data4");
        setTextIfAny(record, "last name", *name, "data3");
        setTextIfAny(record, "last name yomi", *name, "data8");
        setTextIfAny(record, "title", *name, "data5");
        setTextIfAny(record, "suffix", *name, "data6");
    }
    if (const Entity *org = first(ENTITY_ORGANIZATION)) {
        setTextIfAny(record, "company name", *org, "data1");
        setTextIfAny(record, "department", *org, "data5");
        setTextIfAny(record, "job title", *org, "data4");
    }
    if (const Entity *nickname = first(ENTITY_NICKNAME))
        setTextIfAny(record, "nickname", *nickname, "data1");
    // The phone has one birthday: the last valid one wins.
    for (const Entity &event : contact.entities.value(ENTITY_EVENT)) {
        // Only events whose data2 is 3 are birthdays, the same test isContactLevel and
        // addIOSEntityRecord use. Other events go as sub-records.
        if (event.values.value(QStringLiteral("data2")).toInt() != 3)
            continue;
        const QDateTime dt = parsedDate(event);
        if (dt.isValid())
            setDate(record, "birthday", dt);
    }
    if (const Entity *photo = first(ENTITY_PHOTO)) {
        const QByteArray image = photo->values.value(QStringLiteral("data15")).toByteArray();
        // An empty image is not sent.
        if (!image.isEmpty()) {
            Plist item = Plist::fromByteArray(image, false);
            record.setDictItem(QStringLiteral("image"), item);
        }
    }
    if (const Entity *note = first(ENTITY_NOTE))
        setTextIfAny(record, "notes", *note, "data1");

    // A contact not yet on the phone goes under its negated local _id; _id 12 gives "-12", which
    // newContactIdOf maps back to 12 in the reply.
    const QString id = contact.srcId.isEmpty() ? QString::number(-contact._id) : contact.srcId;
    insertRecord(records, id, record);
}

void addIOSEntityRecord(Plist &records, const QString &contactRecordId, int type, qint64 localRef,
                        const Entity &entity)
{
    const QString entityName = entityNameOf(type);
    // Types without a sub-record add nothing.
    if (entityName.isEmpty())
        return;

    // Every early return below comes before insertRecord, so a row that is skipped leaves no entry
    // in the batch.
    Plist record = Plist::newDict(true);
    switch (type) {
    case ENTITY_PHONE:
    case ENTITY_EMAIL:
    case ENTITY_RELATION:
    case ENTITY_WEBSITE:
        // These four kinds share the value, label and type shape; a row whose data1 is empty is
        // not sent.
        if (text(entity, "data1").isEmpty())
            return;
        setText(record, kEntityNameKey, entityName);
        setText(record, "value", text(entity, "data1"));
        setLabelAndType(record, type, entity);
        break;
    case ENTITY_EVENT: {
        const QDateTime dt = parsedDate(entity);
        // An event whose date text does not parse is not sent.
        if (!dt.isValid())
            return;
        // A plain birthday travels in the contact record.
        if (text(entity, "data3").isEmpty() && entity.values.value(QStringLiteral("data2")).toInt() == 3)
            return;
        setText(record, kEntityNameKey, entityName);
        setDate(record, "value", dt);
        setLabelAndType(record, type, entity);
        break;
    }
    case ENTITY_IM: {
        if (text(entity, "data1").isEmpty())
            return;
        setText(record, kEntityNameKey, entityName);
        setText(record, "user", text(entity, "data1"));
        setLabelAndType(record, type, entity);
        // The service code is read from data5. A missing value reads as 0, which has no word, so
        // "service" is left out.
        const QString service = serviceWordOf(entity.values.value(QStringLiteral("data5")).toInt());
        if (!service.isEmpty())
            setText(record, "service", service);
        break;
    }
    case ENTITY_POSTAL:
        // A street address is sent only when the program's formatted address of the row is not
        // empty.
        if (formatPostalAddress(entity).isEmpty())
            return;
        setText(record, kEntityNameKey, entityName);
        setTextIfAny(record, "country", entity, "data10");
        setTextIfAny(record, "country code", entity, "data11");
        setTextIfAny(record, "state", entity, "data8");
        setTextIfAny(record, "city", entity, "data7");
        setTextIfAny(record, "street", entity, "data4");
        setTextIfAny(record, "postal code", entity, "data9");
        setLabelAndType(record, type, entity);
        break;
    default:
        return;
    }

    // The owner array holds the single contact identifier; IOSSyncContactHandler files a
    // sub-record under each entry of this array.
    Plist owners = Plist::newArray(false);
    Plist owner = Plist::fromString(contactRecordId, false);
    owners.append(owner);
    record.setDictItem(QStringLiteral("contact"), owners);

    // A row read from the contact record itself (a birthday) carries the contact's identifier:
    // on the phone it is no sub-record yet, and a sub-record sent under that identifier would
    // replace the whole contact.
    const bool onPhone = !entity.srcId.isEmpty() && entity.srcId != contactRecordId;
    // A new row gets "<property code>/<contact>/<localRef>". For example, a phone row with _id 7
    // on contact "25" goes as "3/25/-7", which newEntityIdOf maps back to 7.
    const QString id = onPhone
        ? entity.srcId
        : QStringLiteral("%1/%2/%3").arg(QString::number(propertyCodeOf(type)), contactRecordId,
                                         QString::number(localRef));
    insertRecord(records, id, record);
}
