#include "EntityItemFormatters.h"

#include "EntityLabels.h"
#include "EntityValueText.h"

#include <QDateTime>
#include <QLocale>

using namespace pim;

namespace {

// A custom label (data3) wins over the type code; a code the table lacks gives an empty label.
// value() on the copy never inserts into the shared table.
QString itemLabel(const Entity &e, const QMap<int, QString> &table)
{
    const QString custom = entityText(e, "data3");
    if (!custom.isEmpty())
        return custom;
    return table.value(entityCode(e, "data2"));
}

QString labelled(const Entity &e, const QMap<int, QString> &table, const QString &value)
{
    // One pass, so that a "%2" typed into a label stays text.
    return QStringLiteral("%1:%2").arg(itemLabel(e, table), value);
}

} // namespace

QString formatPhoneItem(const Entity &entity)
{
    return labelled(entity, phoneTypeLabels(), entityText(entity, "data1"));
}

QString formatEmailItem(const Entity &entity)
{
    return labelled(entity, emailTypeLabels(), entityText(entity, "data1"));
}

QString formatEventDate(const Entity &entity)
{
    // Text that is no date is shown as stored: imports keep what they cannot read as a date
    // (a birthday without its year, "--05-17"), and an empty item would hide it.
    const QString stored = entityText(entity, "data1");
    const QDateTime when = QDateTime::fromString(stored, Qt::ISODate);
    return when.isValid() ? QLocale::system().toString(when.date(), QLocale::ShortFormat) : stored;
}

QString formatEventItem(const Entity &entity)
{
    return labelled(entity, eventTypeLabels(), formatEventDate(entity));
}

QString formatImItem(const Entity &entity)
{
    QString protocol = entityText(entity, "data6");
    if (protocol.isEmpty())
        protocol = imProtocolLabels().value(entityCode(entity, "data5"));
    return QStringLiteral("%1:%2(%3)")
        .arg(itemLabel(entity, imTypeLabels()), entityText(entity, "data1"), protocol);
}

QString formatOrganizationItem(const Entity &entity)
{
    QString line = entityText(entity, "data4");
    const QString department = entityText(entity, "data5");
    if (!department.isEmpty())
        line += QLatin1Char(' ') + department;
    const QString company = entityText(entity, "data1");
    if (!company.isEmpty())
        line += QLatin1Char(' ') + company;
    return labelled(entity, organizationTypeLabels(), line.trimmed());
}

QString formatRelationItem(const Entity &entity)
{
    return labelled(entity, relationTypeLabels(), entityText(entity, "data1"));
}

QString formatPostalItem(const Entity &entity)
{
    QString address = formatPostalAddress(entity);
    address.replace(QLatin1String("\n"), QLatin1String("<br/>"));
    return QStringLiteral("<b>%1</b><br/>%2").arg(itemLabel(entity, postalTypeLabels()), address);
}

QString formatWebsiteItem(const Entity &entity)
{
    return labelled(entity, websiteTypeLabels(), entityText(entity, "data1"));
}

QString formatNoteItem(const Entity &entity)
{
    return entityText(entity, "data1");
}
