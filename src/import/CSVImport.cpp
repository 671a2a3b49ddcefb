/*
 * Reads a CSV file of contacts whose header uses any of the column names in the table and turns
 * each row into a Contact. open reads the whole file into header and rows at once. next then looks
 * up each column by its header text in a table built once, and gathers the values that share an
 * entity type and subtype into one entity. Finally it completes the event, name, postal and IM
 * entities. Columns whose header text the table does not hold are ignored.
 */
#include "CSVImport.h"

#include "CsvRow.h"
#include "EntityLabels.h"
#include "TextFileBytes.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QRegularExpression>

#include <stdexcept>

using namespace pim;

namespace {

using ColumnMap = CSVImport::ColumnMap;
using Table = QHash<QString, ColumnMap>;

// Adds one column per label, named prefix + label + suffix and mapped to that label's code as the
// subtype. A label L with code k under prefix "Tel:" gives the column "Tel:L" with phone subtype
// k.
void addFamily(Table &table, const QString &prefix, const QMap<int, QString> &labels, int type,
               const QString &typeKey, const QString &valueKey, const QString &suffix = QString())
{
    for (auto it = labels.constBegin(); it != labels.constEnd(); ++it)
        table.insert(prefix + it.value() + suffix, ColumnMap{type, it.key(), typeKey, valueKey});
}

Table buildTable()
{
    const QString d1 = QStringLiteral("data1"), d2 = QStringLiteral("data2"), d3 = QStringLiteral("data3"),
                  d4 = QStringLiteral("data4"), d5 = QStringLiteral("data5"), d6 = QStringLiteral("data6"),
                  d7 = QStringLiteral("data7"), d8 = QStringLiteral("data8"), d9 = QStringLiteral("data9"),
                  d10 = QStringLiteral("data10");
    // QHash::insert overwrites, so a later insert of the same header text replaces an earlier one.
    Table t;
    // The program's own export.
    t.insert(QStringLiteral("Prefix"), {ENTITY_NAME, 0, QString(), d5});
    t.insert(QStringLiteral("First Name"), {ENTITY_NAME, 0, QString(), d2});
    t.insert(QStringLiteral("Middle Name"), {ENTITY_NAME, 0, QString(), d4});
    t.insert(QStringLiteral("Last Name"), {ENTITY_NAME, 0, QString(), d3});
    t.insert(QStringLiteral("Suffix"), {ENTITY_NAME, 0, QString(), d6});
    addFamily(t, QStringLiteral("Tel:"), phoneTypeLabels(), ENTITY_PHONE, d2, d1);
    addFamily(t, QStringLiteral("Email:"), emailTypeLabels(), ENTITY_EMAIL, d2, d1);
    t.insert(QStringLiteral("Nickname"), {ENTITY_NICKNAME, 1, QString(), d1});
    addFamily(t, QStringLiteral("Date:"), eventTypeLabels(), ENTITY_EVENT, d2, d1);
    t.insert(QStringLiteral("Category"), {ENTITY_GROUP, 0, QString(), d2});
    addFamily(t, QStringLiteral("IM:"), imProtocolLabels(), ENTITY_IM, d5, d1);
    t.insert(QStringLiteral("Notes"), {ENTITY_NOTE, 0, QString(), d1});
    t.insert(QStringLiteral("Company"), {ENTITY_ORGANIZATION, 0, d2, d1});
    t.insert(QStringLiteral("Department"), {ENTITY_ORGANIZATION, 0, d2, d5});
    t.insert(QStringLiteral("Job Title"), {ENTITY_ORGANIZATION, 0, d2, d4});
    addFamily(t, QStringLiteral("Rel:"), relationTypeLabels(), ENTITY_RELATION, d2, d1);
    const QMap<int, QString> postal = postalTypeLabels();
    // The address parts of one label share a subtype, so next merges them into one postal entity
    // with each part under its own data key.
    addFamily(t, QStringLiteral("Addr:"), postal, ENTITY_POSTAL, d2, d10, QStringLiteral(":Country"));
    addFamily(t, QStringLiteral("Addr:"), postal, ENTITY_POSTAL, d2, d8, QStringLiteral(":State"));
    addFamily(t, QStringLiteral("Addr:"), postal, ENTITY_POSTAL, d2, d7, QStringLiteral(":City"));
    addFamily(t, QStringLiteral("Addr:"), postal, ENTITY_POSTAL, d2, d4, QStringLiteral(":Street"));
    addFamily(t, QStringLiteral("Addr:"), postal, ENTITY_POSTAL, d2, d9, QStringLiteral(":Postcode"));
    addFamily(t, QStringLiteral("Url:"), websiteTypeLabels(), ENTITY_WEBSITE, d2, d1);

    // Outlook.
    t.insert(QStringLiteral("Title"), {ENTITY_NAME, 0, QString(), d5});
    t.insert(QStringLiteral("Web Page"), {ENTITY_WEBSITE, 1, d2, d1});
    t.insert(QStringLiteral("Birthday"), {ENTITY_EVENT, 3, d2, d1});
    t.insert(QStringLiteral("Anniversary"), {ENTITY_EVENT, 1, d2, d1});
    t.insert(QStringLiteral("E-mail Address"), {ENTITY_EMAIL, 1, d2, d1});
    t.insert(QStringLiteral("E-mail 2 Address"), {ENTITY_EMAIL, 2, d2, d1});
    t.insert(QStringLiteral("E-mail 3 Address"), {ENTITY_EMAIL, 0, d2, d1});
    // The second number is the subtype. "Home Phone" and "Home Phone 2" both map to 1, so their
    // numbers join into one entity separated by a blank.
    const QList<QPair<const char *, int>> phones{
        {"Primary Phone", 12}, {"Home Phone", 1}, {"Home Phone 2", 1}, {"Mobile Phone", 2},
        {"Pager", 6}, {"Company Main Phone", 10}, {"Business Phone", 3}, {"Business Phone 2", 17},
        {"Business Fax", 4}, {"Assistant's Phone", 19}, {"Other Phone", 0}, {"Other Fax", 13},
        {"Home Fax", 5}, {"Callback", 8}, {"Car Phone", 9}, {"ISDN", 11}, {"Radio Phone", 14},
        {"TTY/TDD Phone", 16}, {"Telex", 15},
    };
    for (const auto &p : phones)
        t.insert(QLatin1String(p.first), {ENTITY_PHONE, p.second, d2, d1});
    const QList<QPair<const char *, int>> relations{
        {"Spouse", 14}, {"Children", 3}, {"Manager's Name", 7}, {"Assistant's Name", 1}, {"Referred By", 11},
    };
    for (const auto &r : relations)
        t.insert(QLatin1String(r.first), {ENTITY_RELATION, r.second, d2, d1});
    const QList<QPair<QString, int>> places{
        {QStringLiteral("Home"), 1}, {QStringLiteral("Business"), 2}, {QStringLiteral("Other"), 0}};
    for (const auto &place : places) {
        const QString p = place.first + QLatin1Char(' ');
        for (const char *street : {"Street", "Street 2", "Street 3"})
            t.insert(p + QLatin1String(street), {ENTITY_POSTAL, place.second, d2, d4});
        t.insert(p + QStringLiteral("City"), {ENTITY_POSTAL, place.second, d2, d7});
        t.insert(p + QStringLiteral("State"), {ENTITY_POSTAL, place.second, d2, d8});
        t.insert(p + QStringLiteral("Postal Code"), {ENTITY_POSTAL, place.second, d2, d9});
        t.insert(p + QStringLiteral("Country"), {ENTITY_POSTAL, place.second, d2, d10});
    }
    t.insert(QStringLiteral("Categories"), {ENTITY_GROUP, 0, QString(), d2});

    // Google.
    t.insert(QStringLiteral("Given Name"), {ENTITY_NAME, 0, QString(), d2});
    t.insert(QStringLiteral("Additional Name"), {ENTITY_NAME, 0, QString(), d4});
    t.insert(QStringLiteral("Family Name"), {ENTITY_NAME, 0, QString(), d3});
    t.insert(QStringLiteral("Name Prefix"), {ENTITY_NAME, 0, QString(), d5});
    t.insert(QStringLiteral("Name Suffix"), {ENTITY_NAME, 0, QString(), d6});
    t.insert(QStringLiteral("E-mail 1 - Value"), {ENTITY_EMAIL, 1, d2, d1});
    return t;
}

// Dates as Outlook ("5/17/1980") and Google ("1980-05-17") write them; any other text gives an
// invalid result.
QDateTime readCsvDate(const QString &value)
{
    // eventDateTimeFromText is tried first. Only when it fails are the M/d formats tried, so
    // "5/17/1980" is read with M/d/yyyy.
    const QString text = value.trimmed();
    const QDateTime dt = eventDateTimeFromText(text);
    if (dt.isValid())
        return dt;
    for (const char *format : {"M/d/yyyy", "M/d/yy"}) {
        const QDate date = QDate::fromString(text, QLatin1String(format));
        if (date.isValid())
            return eventDateTime(date);
    }
    return QDateTime();
}

// Outlook writes "0/0/00" into every date column it has no date for: an empty field, not text.
bool isOutlookEmptyDate(const QString &value)
{
    // Matches one or two zeros for the month and the day and two to four zeros for the year, with
    // optional blanks around them. "0/0/00" and " 00/00/0000 " both match.
    static const QRegularExpression empty(QStringLiteral("^\\s*0{1,2}/0{1,2}/0{2,4}\\s*$"));
    return empty.match(value).hasMatch();
}

} // namespace

CSVImport::CSVImport() = default;

CSVImport::~CSVImport() = default;

CSVImport::ColumnMap CSVImport::columnFor(const QString &headerText)
{
    // The table is built on the first call and shared afterwards. An unknown header text yields a
    // default-constructed ColumnMap from QHash::value.
    static const Table table = buildTable();
    return table.value(headerText);
}

void CSVImport::open(const QString &path)
{
    // State is reset first so the importer can be opened again. A failed open then leaves it with
    // no header and no rows.
    header.clear();
    rows.clear();
    current = 0;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toUtf8().toStdString());
    const QByteArray bytes = file.readAll();
    // A read error after a successful open is reported as well, instead of being taken as a short
    // file.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(file.errorString().toUtf8().toStdString());
    file.close();

    QBuffer buffer;
    // Each field is decoded on its own (CsvRow): one stray Windows-1252 byte must not change how
    // every other field of the file is read.
    buffer.setData(withoutByteOrderMark(bytes));
    buffer.open(QIODevice::ReadOnly);
    // utf8CSVRow returns whether more input follows. When the header row is the last one, no rows
    // are read and count is 0.
    if (utf8CSVRow(header, &buffer, true)) {
        for (;;) {
            QStringList row;
            const bool more = utf8CSVRow(row, &buffer, false);
            // The row from the final call is kept only if it holds fields, so a trailing empty
            // read adds no contact.
            if (more || !row.isEmpty())
                rows.append(row);
            if (!more)
                break;
        }
    }
}

int CSVImport::count()
{
    return int(rows.size());
}

bool CSVImport::hasNext()
{
    return current < rows.size();
}

Contact CSVImport::next()
{
    // Call only while hasNext is true. Each call advances current by one row.
    const QStringList row = rows.at(current++);
    Contact contact;
    QMap<QString, Entity> pending;
    for (int i = 0; i < header.size(); ++i) {
        // A row shorter than the header gives empty values for its missing columns, and those are
        // skipped. Fields past the end of the header are ignored.
        const QString value = i < row.size() ? row.at(i) : QString();
        const ColumnMap column = columnFor(header.at(i));
        if (value.isEmpty() || column.type == 0)
            continue;
        if (column.type == ENTITY_EVENT && isOutlookEmptyDate(value))
            continue;
        // Columns are grouped by the key "type-subtype". Company and Department (organization,
        // subtype 0) fill one entity, while Home Phone and Mobile Phone (subtypes 1 and 2) make
        // two.
        Entity &entity = pending[QStringLiteral("%1-%2").arg(column.type).arg(column.subtype)];
        // The subtype is stored only when it is nonzero and the column has a type key. Subtype 0
        // leaves the type value unset.
        if (!column.typeKey.isEmpty() && column.subtype != 0)
            entity.values.insert(column.typeKey, column.subtype);
        const QString existing = entity.values.value(column.valueKey).toString();
        // Values for the same key join with a blank, so Street, Street 2 and Street 3 of one place
        // become a single street text in column order.
        entity.values.insert(column.valueKey, existing.isEmpty() ? value : existing + QLatin1Char(' ') + value);
    }
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        // The entity type is taken back from the part of the grouping key before the first "-".
        const int type = it.key().section(QLatin1Char('-'), 0, 0).toInt();
        Entity &entity = it.value();
        if (type == ENTITY_EVENT) {
            // A text that reads as a date is stored as that date; any other text (a birthday
            // without year as "--05-17", "May 2nd") is kept as written, never dropped.
            const QDateTime date = readCsvDate(entity.values.value(QStringLiteral("data1")).toString());
            if (date.isValid())
                entity.values.insert(QStringLiteral("data1"), date);
        } else if (type == ENTITY_NAME) {
            // The full name is built from the gathered name parts and stored both on the contact
            // and in the entity's data1.
            contact.fullName = formatFullName(entity);
            entity.values.insert(QStringLiteral("data1"), contact.fullName);
        } else if (type == ENTITY_POSTAL) {
            // data1 of an address is set to the whole address formatted from its parts.
            entity.values.insert(QStringLiteral("data1"), formatPostalAddress(entity));
        } else if (type == ENTITY_IM) {
            entity.values.insert(QStringLiteral("data2"), 1);
        }
        // Entities are appended in the key order of pending, a QMap sorted by the text
        // "type-subtype".
        contact.entities[type].append(entity);
    }
    return contact;
}

// Nothing to release here, since open closes the file before it returns.
void CSVImport::close()
{
}
