/*
 * Builds the tables for text exporters. Each contact is turned into (column name, value) pairs.
 * header collects the distinct names of all contacts and sorts them, and each record places its
 * values into those columns. Column names for labelled families come from label tables and are
 * built once per family. header must run before record, because record looks names up in the
 * column map that header fills; a name missing from that map is dropped.
 */
#include "AbsTextExport.h"

#include "EntityLabels.h"
#include "EntityValues.h"

#include <QHash>
#include <QSet>
#include <QVector>

#include <algorithm>

using namespace pim;

namespace {

// The column names of one labelled family, built once: prefix + label + suffix for every code
// of the table, and prefix + suffix for a code the table lacks. Each contact asks for several
// names, so they are shared rather than built again.
class ColumnNames
{
public:
    // Example: prefix "Addr:" with suffix ":City" and a label "Work" gives "Addr:Work:City", and a
    // code with no label gives "Addr::City".
    ColumnNames(const char *prefix, const QMap<int, QString> &labels, const char *suffix = "")
    {
        for (auto it = labels.cbegin(); it != labels.cend(); ++it)
            names.insert(it.key(), QLatin1String(prefix) + it.value() + QLatin1String(suffix));
        unlabelled = QLatin1String(prefix) + QLatin1String(suffix);
    }
    QString name(const Entity &e, int codeKey) const
    {
        // Looks up the code stored at codeKey of the entity; any code missing from the table maps
        // to the unlabelled name.
        return names.value(entityCode(e, codeKey), unlabelled);
    }

private:
    QHash<int, QString> names;
    QString unlabelled;
};

// Walks a contact's entities in type order and yields (column name, value) for every column
// the contact has. Name, organisation and postal parts count only when they are not empty.
template <typename Yield>
void walk(const Contact &contact, Yield yield)
{
    // Only name, organisation and postal parts go through this filter. Every other family below
    // yields its value even when it is empty, so such an entity still adds its column.
    const auto part = [&yield](const Entity &e, int key, const QString &name) {
        const QString v = entityText(e, key);
        if (!v.isEmpty())
            yield(name, v);
    };
    // The order of yields does not fix the column order, which header sorts. It matters only when
    // two entities give the same name: record then keeps the value walked last.
    for (auto it = contact.entities.cbegin(); it != contact.entities.cend(); ++it) {
        for (const Entity &e : it.value()) {
            switch (it.key()) {
            case ENTITY_NAME:
                part(e, 5, QStringLiteral("Prefix"));
                part(e, 2, QStringLiteral("First Name"));
                part(e, 4, QStringLiteral("Middle Name"));
                part(e, 3, QStringLiteral("Last Name"));
                part(e, 6, QStringLiteral("Suffix"));
                break;
            case ENTITY_ORGANIZATION:
                part(e, 1, QStringLiteral("Company"));
                part(e, 5, QStringLiteral("Department"));
                part(e, 4, QStringLiteral("Job Title"));
                break;
            case ENTITY_POSTAL:
                part(e, 10, AbsTextExport::postalCountryColumnName(e));
                part(e, 8, AbsTextExport::postalStateColumnName(e));
                part(e, 7, AbsTextExport::postalCityColumnName(e));
                part(e, 4, AbsTextExport::postalStreetColumnName(e));
                part(e, 9, AbsTextExport::postalPostcodeColumnName(e));
                break;
            case ENTITY_PHONE:
                yield(AbsTextExport::phoneColumnName(e), entityText(e, 1));
                break;
            case ENTITY_EMAIL:
                yield(AbsTextExport::emailColumnName(e), entityText(e, 1));
                break;
            case ENTITY_EVENT:
                yield(AbsTextExport::eventColumnName(e), entityText(e, 1));
                break;
            case ENTITY_IM:
                yield(AbsTextExport::imColumnName(e), entityText(e, 1));
                break;
            case ENTITY_RELATION:
                yield(AbsTextExport::relationColumnName(e), entityText(e, 1));
                break;
            case ENTITY_WEBSITE:
                yield(AbsTextExport::websiteColumnName(e), entityText(e, 1));
                break;
            case ENTITY_NICKNAME:
                yield(QStringLiteral("Nickname"), entityText(e, 1));
                break;
            case ENTITY_GROUP:
                yield(QStringLiteral("Category"), entityText(e, 2));
                break;
            case ENTITY_NOTE:
                yield(QStringLiteral("Notes"), entityText(e, 1));
                break;
            default:
                break;
            }
        }
    }
}

} // namespace

AbsTextExport::~AbsTextExport() = default;

QByteArray AbsTextExport::header(const QList<Contact> &contacts)
{
    // The set keeps each name once, however many contacts give it.
    QSet<QString> names;
    for (const Contact &c : contacts)
        walk(c, [&names](const QString &name, const QString &) { names.insert(name); });
    // Example: "Tel:Work" (rank 100), "First Name" (rank 20) and "Tel:Home" (rank 100) sort as
    // First Name, Tel:Home, Tel:Work.
    QStringList sorted(names.cbegin(), names.cend());
    // Columns of equal rank (several "Tel:" columns) may come in any order; by name, so that
    // two exports of the same contacts give the same file.
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        const int ra = columnRank(a);
        const int rb = columnRank(b);
        return ra != rb ? ra < rb : a < b;
    });
    // Cleared so that a second header call on the same exporter builds its columns from the new
    // contacts only.
    columns.clear();
    for (int i = 0; i < sorted.size(); ++i)
        columns.insert(sorted.at(i), i);
    return formatHeader(sorted);
}

QByteArray AbsTextExport::record(const Contact &contact)
{
    // Columns the contact lacks keep an empty string, so every row has one cell for each header
    // column.
    QVector<QString> values(columns.size());
    walk(contact, [this, &values](const QString &name, const QString &v) {
        const auto it = columns.constFind(name);
        // a contact that was not in the header's list may name a column the file lacks
        if (it != columns.constEnd())
            values[it.value()] = v;
    });
    return formatRow(values.constData(), int(values.size()));
}

QByteArray AbsTextExport::footer()
{
    // An empty result writes nothing, so a table export ends with its last row.
    return QByteArray();
}

int AbsTextExport::columnRank(const QString &name)
{
    static const QMap<QString, int> fixed{
        {QStringLiteral("Prefix"), 10},     {QStringLiteral("First Name"), 20}, {QStringLiteral("Middle Name"), 30},
        {QStringLiteral("Last Name"), 40},  {QStringLiteral("Suffix"), 50},     {QStringLiteral("Nickname"), 51},
        {QStringLiteral("Category"), 60},   {QStringLiteral("Company"), 70},    {QStringLiteral("Department"), 80},
        {QStringLiteral("Job Title"), 90},
    };
    const auto it = fixed.constFind(name);
    if (it != fixed.constEnd())
        return it.value();
    if (name.startsWith(QLatin1String("Tel:")))
        return 100;
    if (name.startsWith(QLatin1String("Email:")))
        return 200;
    if (name.startsWith(QLatin1String("Date:")))
        return 300;
    // Address columns rank by part, not by address type: every Country column comes before every
    // State column, as in Addr:Home:Country, Addr:Work:Country, Addr:Home:State. An address name
    // with none of these endings falls to 1000.
    if (name.startsWith(QLatin1String("Addr:"))) {
        if (name.endsWith(QLatin1String(":Country")))
            return 401;
        if (name.endsWith(QLatin1String(":State")))
            return 402;
        if (name.endsWith(QLatin1String(":City")))
            return 403;
        if (name.endsWith(QLatin1String(":Street")))
            return 404;
        if (name.endsWith(QLatin1String(":Postcode")))
            return 405;
        return 1000;
    }
    if (name.startsWith(QLatin1String("IM:")))
        return 500;
    if (name.startsWith(QLatin1String("Rel:")))
        return 600;
    if (name.startsWith(QLatin1String("Url:")))
        return 700;
    if (name == QLatin1String("Notes"))
        return 800;
    // Any name not matched above ranks 1000, so it sorts after Notes and by name among its peers.
    return 1000;
}

// Compares rank only, so names of equal rank count as equal here, unlike the name tie-break in
// header.
bool AbsTextExport::columnLessThan(const QString &a, const QString &b)
{
    return columnRank(a) < columnRank(b);
}

// The table is built on the first call; a function-local static is initialised once, even when
// several threads call at the same time.
QString AbsTextExport::phoneColumnName(const Entity &e)
{
    static const ColumnNames names("Tel:", phoneTypeLabels());
    return names.name(e, 2);
}

QString AbsTextExport::emailColumnName(const Entity &e)
{
    static const ColumnNames names("Email:", emailTypeLabels());
    return names.name(e, 2);
}

QString AbsTextExport::eventColumnName(const Entity &e)
{
    static const ColumnNames names("Date:", eventTypeLabels());
    return names.name(e, 2);
}

QString AbsTextExport::imColumnName(const Entity &e)
{
    static const ColumnNames names("IM:", imProtocolLabels());
    // IM columns take their code from key 5, while the other families use key 2.
    return names.name(e, 5);
}

QString AbsTextExport::relationColumnName(const Entity &e)
{
    static const ColumnNames names("Rel:", relationTypeLabels());
    return names.name(e, 2);
}

QString AbsTextExport::websiteColumnName(const Entity &e)
{
    static const ColumnNames names("Url:", websiteTypeLabels());
    return names.name(e, 2);
}

// Each postal part keeps its own table, so the five names of one address share a label and differ
// only in their suffix.
QString AbsTextExport::postalCountryColumnName(const Entity &e)
{
    static const ColumnNames names("Addr:", postalTypeLabels(), ":Country");
    return names.name(e, 2);
}

QString AbsTextExport::postalStateColumnName(const Entity &e)
{
    static const ColumnNames names("Addr:", postalTypeLabels(), ":State");
    return names.name(e, 2);
}

QString AbsTextExport::postalCityColumnName(const Entity &e)
{
    static const ColumnNames names("Addr:", postalTypeLabels(), ":City");
    return names.name(e, 2);
}

QString AbsTextExport::postalStreetColumnName(const Entity &e)
{
    static const ColumnNames names("Addr:", postalTypeLabels(), ":Street");
    return names.name(e, 2);
}

QString AbsTextExport::postalPostcodeColumnName(const Entity &e)
{
    static const ColumnNames names("Addr:", postalTypeLabels(), ":Postcode");
    return names.name(e, 2);
}
