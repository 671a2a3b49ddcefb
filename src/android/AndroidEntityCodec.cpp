/*
 * Translates contact entities to and from the comma-separated lines of the agent link, and keeps
 * the two-way table between numeric types and label words. Each label sits in one table under
 * kind*100+type, and the reverse map is derived from it once, keyed "kind/label". encodeEntity
 * writes the id and then the kind's columns in a fixed order, and decodeEntity reads the same
 * positions back through FieldReader, so the column lists in the two switch statements must stay
 * in step. Text columns go as Base64 of UTF-8, types as label words, event dates as yyyy-MM-dd and
 * photos as plain Base64 of their bytes.
 */
#include "AndroidEntityCodec.h"

#include "EntityLabels.h"
#include "TextBytes.h"

#include <QDateTime>
#include <QRegularExpression>

using pim::Entity;

namespace {

// The IM protocol shares the label table under a kind of its own.
const int kImProtocolKind = 99;

// The wire form of an event day; dateField writes it and FieldReader::date parses it, so both
// directions share this one text.
const char *const kDateFormat = "yyyy-MM-dd";

// Every column number below passes through here, so key(3) names "data3" in the value map.
QString key(int n)
{
    return QStringLiteral("data%1").arg(n);
}

// A type with no table row gives an empty label, which androidTypeFromLabel turns back into 0;
// type 0 under kind 3 reads row 300, "other", which also decodes to 0.
QString labelField(const Entity &e, int kind, const QString &column)
{
    // An absent or non-numeric value converts to 0.
    return androidTypeLabel(kind, e.values.value(column).toInt());
}

// An absent or unparseable data1 becomes an empty field, which the decoder stores back as an empty
// text.
QString dateField(const Entity &e)
{
    const QDateTime when = pim::eventDateTimeFromText(e.values.value(key(1)).toString());
    return when.isValid() ? when.toString(QLatin1String(kDateFormat)) : QString();
}

// Reads the fields of one line in wire order; stops at the first field the line lacks.
class FieldReader
{
public:
    // Holds references only, so fields and e must outlive the reader. Each method returns false
    // when index i is past the end, and the decoder chains calls with && so later columns stay
    // untouched once one is missing.
    FieldReader(const QStringList &fields, Entity &e) : fields(fields), e(e) {}

    bool has(int i) const { return i < fields.size(); }
    bool text(int i, int column)
    {
        if (!has(i))
            return false;
        e.values.insert(key(column), decodeBase64Text(fields.at(i)));
        return true;
    }
    bool label(int i, int column, int kind)
    {
        if (!has(i))
            return false;
        e.values.insert(key(column), androidTypeFromLabel(kind, fields.at(i)));
        return true;
    }
    // A custom label (or protocol) replaces the type: the type becomes 0.
    bool custom(int i, int column, int typeColumn)
    {
        if (!text(i, column))
            return false;
        // An empty custom part leaves the type that the label gave; only a non-empty one clears it
        // to 0.
        if (!fields.at(i).isEmpty())
            e.values.insert(key(typeColumn), 0);
        return true;
    }
    bool date(int i)
    {
        if (!has(i))
            return false;
        const QDate day = QDate::fromString(fields.at(i), QLatin1String(kDateFormat));
        // A day the format rejects is still stored, as an empty text, so the column is set either
        // way.
        e.values.insert(key(1), day.isValid() ? pim::eventDateTime(day).toString(Qt::ISODate) : QString());
        return true;
    }
    bool bytes(int i)
    {
        if (!has(i))
            return false;
        // Photo bytes skip the UTF-8 step and go into data15 as a byte array.
        e.values.insert(key(15), QByteArray::fromBase64(fields.at(i).toLatin1()));
        return true;
    }
    // Label, custom label, then the text columns in order.
    void typedTexts(int kind, std::initializer_list<int> columns)
    {
        // Fixed layout: index 1 is the label into data2, index 2 the custom label into data3
        // (overriding data2), then index 3 onward fills columns in order; columns {1} puts index 3
        // into data1.
        if (!label(1, 2, kind) || !custom(2, 3, 2))
            return;
        int i = 3;
        for (int column : columns) {
            if (!text(i++, column))
                return;
        }
    }

private:
    const QStringList &fields;
    Entity &e;
};

} // namespace

QMap<int, QString> androidTypeLabels()
{
    // Each kind owns the hundred keys from kind*100: 302 is type 2 of kind 3, and 9904 is type 4
    // of kImProtocolKind.
    static const QMap<int, QString> labels = {
        {300, "other"}, {301, "home"}, {302, "mobile"}, {303, "work"}, {304, "work fax"},
        {305, "home fax"}, {306, "pager"}, {308, "callback"}, {309, "car"},
        {310, "company main"}, {311, "isdn"}, {312, "main"}, {313, "other fax"}, {314, "radio"},
        {315, "telex"}, {316, "ttytdd"}, {317, "work mobile"}, {318, "work pager"},
        {319, "assistant"}, {320, "mms"},
        {400, "other"}, {401, "home"}, {402, "work"}, {404, "mobile"},
        {501, "default"}, {502, "other"}, {504, "short"}, {505, "init"},
        {600, "other"}, {601, "anniversary"}, {603, "birthday"},
        {800, "other"}, {801, "home"}, {802, "work"},
        {9901, "aim"}, {9902, "msn"}, {9903, "yahoo"}, {9904, "skype"}, {9905, "qq"},
        {9906, "googletalk"}, {9907, "icq"}, {9908, "jabber"}, {9909, "netmeeting"},
        {1000, "other"}, {1001, "work"},
        {1101, "assistant"}, {1102, "brother"}, {1103, "child"}, {1104, "dom partner"},
        {1105, "father"}, {1106, "friend"}, {1107, "manager"}, {1108, "mother"},
        {1109, "parnet"}, {1110, "partner"}, {1111, "refby"}, {1112, "relative"},
        {1113, "sister"}, {1114, "spouse"},
        {1200, "other"}, {1201, "home"}, {1202, "work"},
        {1300, "other"}, {1301, "homepage"}, {1302, "blog"}, {1303, "profile"}, {1304, "home"},
        {1305, "work"}, {1306, "ftp"},
    };
    return labels;
}

QMap<QString, int> androidTypeCodes()
{
    static const QMap<QString, int> codes = [] {
        QMap<QString, int> map;
        const QMap<int, QString> labels = androidTypeLabels();
        for (auto it = labels.cbegin(); it != labels.cend(); ++it)
            map.insert(QStringLiteral("%1/%2").arg(it.key() / 100).arg(it.value()), it.key() % 100);
        return map;
    }();
    return codes;
}

QString androidTypeLabel(int kind, int type)
{
    // A kind/type pair with no row gives an empty text.
    return androidTypeLabels().value(kind * 100 + type);
}

int androidTypeFromLabel(int kind, const QString &label)
{
    // Unknown or empty labels, and kinds the table lacks, give 0.
    return androidTypeCodes().value(QStringLiteral("%1/%2").arg(kind).arg(label), 0);
}

QString entityFieldBase64(const Entity &e, const QString &key)
{
    // An absent key gives an empty field, the same as an empty text, so after decoding the column
    // exists as an empty text.
    const auto it = e.values.constFind(key);
    if (it == e.values.constEnd())
        return QString();
    return QString::fromLatin1(it->toString().toUtf8().toBase64());
}

QString decodeBase64Text(const QString &text)
{
    return QString::fromUtf8(upToNul(QByteArray::fromBase64(text.toLatin1())));
}

bool parseEntityId(const QString &id, int *kind, qint64 *contactId, qint64 *rawContactId,
                   qint64 *dataId)
{
    // Anchored, so spaces, extra parts or other text fail. "3/12/-4/7" sets kind 3, contact 12,
    // raw contact -4 and data 7; a null pointer skips its part. A number too large for its type
    // converts to 0 while the match still returns true.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\-?\\d+)/(\\-?\\d+)/(\\-?\\d+)/(\\-?\\d+)$"));
    const auto match = pattern.match(id);
    if (!match.hasMatch())
        return false;
    if (kind)
        *kind = match.captured(1).toInt();
    if (contactId)
        *contactId = match.captured(2).toLongLong();
    if (rawContactId)
        *rawContactId = match.captured(3).toLongLong();
    if (dataId)
        *dataId = match.captured(4).toLongLong();
    return true;
}

QString formatEntityId(int kind, qint64 contactId, qint64 rawContactId, const Entity &e)
{
    if (!e.srcId.isEmpty())
        return e.srcId;
    // A row without a phone id is named by its negated local id: kind 5, contact 12, raw 12 and
    // _id 15 give "5/12/12/-15", which parseEntityId accepts.
    return QStringLiteral("%1/%2/%3/%4").arg(kind).arg(contactId).arg(rawContactId).arg(-e._id);
}

QString encodeEntity(int kind, qint64 contactId, qint64 rawContactId, const Entity &e)
{
    // fields[0] is the id, so each kind's first column lands at index 1, the index decodeEntity
    // starts reading at.
    QStringList fields{formatEntityId(kind, contactId, rawContactId, e)};
    auto texts = [&](std::initializer_list<int> columns) {
        for (int column : columns)
            fields << entityFieldBase64(e, key(column));
    };
    switch (kind) {
    case pim::ENTITY_NAME:
        texts({5, 2, 4, 3, 6});
        break;
    case pim::ENTITY_PHOTO:
        fields << QString::fromLatin1(e.values.value(key(15)).toByteArray().toBase64());
        break;
    // These five kinds share the layout id, label of data2, data3, data1; NICKNAME is written the
    // same way but decoded differently.
    case pim::ENTITY_PHONE:
    case pim::ENTITY_EMAIL:
    case pim::ENTITY_NICKNAME:
    case pim::ENTITY_RELATION:
    case pim::ENTITY_WEBSITE:
        fields << labelField(e, kind, key(2));
        texts({3, 1});
        break;
    case pim::ENTITY_EVENT:
        fields << labelField(e, kind, key(2));
        texts({3});
        // The day comes last, at index 3, where FieldReader::date reads it.
        fields << dateField(e);
        break;
    case pim::ENTITY_GROUP:
        texts({2});
        break;
    case pim::ENTITY_IM:
        fields << labelField(e, kind, key(2));
        texts({3});
        // The protocol goes as a label under kImProtocolKind from data5, followed by its custom
        // name in data6 and then data1, at indices 3 to 5.
        fields << labelField(e, kImProtocolKind, key(5));
        texts({6, 1});
        break;
    case pim::ENTITY_NOTE:
        texts({1});
        break;
    case pim::ENTITY_ORGANIZATION:
        fields << labelField(e, kind, key(2));
        texts({3, 1, 5, 4});
        break;
    case pim::ENTITY_POSTAL:
        fields << labelField(e, kind, key(2));
        texts({3, 10, 8, 7, 4, 9});
        break;
    default:
        break;
    }
    // Base64 has no comma in its alphabet, and neither label words nor dates contain one, so
    // splitting at every comma gives back these fields.
    return fields.join(QLatin1Char(','));
}

void decodeEntity(const QStringList &fields, int kind, Entity &e)
{
    FieldReader read(fields, e);
    switch (kind) {
    case pim::ENTITY_NAME: {
        int i = 1;
        for (int column : {5, 2, 4, 3, 6}) {
            if (!read.text(i++, column))
                break;
        }
        // Rebuilt from whichever name parts arrived, even when the line stopped early.
        e.values.insert(key(1), pim::formatFullName(e));
        break;
    }
    case pim::ENTITY_PHOTO:
        read.bytes(1);
        break;
    case pim::ENTITY_PHONE:
    case pim::ENTITY_EMAIL:
    case pim::ENTITY_RELATION:
    case pim::ENTITY_WEBSITE:
        read.typedTexts(kind, {1});
        break;
    case pim::ENTITY_NICKNAME:
        // The agent knows only one kind of nickname worth keeping.
        e.values.insert(key(2), 1);
        // The label and custom parts are ignored; only index 3 is read, into data1.
        if (fields.size() > 3)
            read.text(3, 1);
        break;
    case pim::ENTITY_EVENT:
        // The day is read only when both type parts were present.
        if (read.label(1, 2, kind) && read.custom(2, 3, 2))
            read.date(3);
        break;
    case pim::ENTITY_GROUP:
        read.text(1, 2);
        break;
    case pim::ENTITY_IM:
        if (read.label(1, 2, kind) && read.custom(2, 3, 2) && read.label(3, 5, kImProtocolKind)
            && read.custom(4, 6, 5))
            read.text(5, 1);
        break;
    case pim::ENTITY_NOTE:
        read.text(1, 1);
        break;
    case pim::ENTITY_ORGANIZATION:
        read.typedTexts(kind, {1, 5, 4});
        break;
    case pim::ENTITY_POSTAL:
        read.typedTexts(kind, {10, 8, 7, 4, 9});
        // Recomputed from the parts even when the line was cut short.
        e.values.insert(key(1), pim::formatPostalAddress(e));
        break;
    default:
        break;
    }
}
