/*
 * Holds the English label tables for entity type codes and the helpers that turn entity values
 * into display text, sort order and comparable text. Each table is a static map that is built on
 * the first call and returned as a QMap. The formatters read values through their data keys and
 * treat an absent key as empty text. Event times resolve to a valid local moment of the given day,
 * stepping past daylight-saving gaps. Event text is split into date and time when Qt cannot read
 * it whole.
 */
#include "EntityLabels.h"

#include <QCryptographicHash>
#include <QDateTime>

namespace pim {

// Function-local statics give the thread-safe one-time build that concurrent first callers need
// (a worker's CSV import and the GUI thread's view may ask at the same time).
QMap<int, QString> imTypeLabels()
{
    static const QMap<int, QString> table{{0, "Other"}, {1, "Home"}, {2, "Work"}};
    return table;
}

QMap<int, QString> imProtocolLabels()
{
    static const QMap<int, QString> table{
        {0, "Other"}, {1, "AIM"},         {2, "MSN"}, {3, "Yahoo"},  {4, "Skype"},
        {5, "QQ"},    {6, "Google Talk"}, {7, "ICQ"}, {8, "Jabber"}, {9, "Net Meeting"},
        {10, "Gadu Gadu"}, {11, "Facebook"}};
    return table;
}

QMap<int, QString> eventTypeLabels()
{
    static const QMap<int, QString> table{{0, "Other"}, {1, "Anniversary"}, {3, "Birthday"}};
    return table;
}

QMap<int, QString> emailTypeLabels()
{
    static const QMap<int, QString> table{{0, "Other"}, {1, "Home"}, {2, "Work"}, {4, "Mobile"}};
    return table;
}

QMap<int, QString> phoneTypeLabels()
{
    static const QMap<int, QString> table{
        {0, "Other"},        {1, "Home"},      {2, "Mobile"},     {3, "Work"},
        {4, "Work Fax"},     {5, "Home Fax"},  {6, "Pager"},      {8, "Callback"},
        {9, "Car"},          {10, "Company Main"}, {11, "ISDN"},  {12, "Main"},
        {13, "Other Fax"},   {14, "Radio"},    {15, "Telex"},     {16, "TTY TDD"},
        {17, "Work Mobile"}, {18, "Work Pager"}, {19, "Assistant"}, {20, "MMS"}};
    return table;
}

QMap<int, QString> websiteTypeLabels()
{
    static const QMap<int, QString> table{{0, "Other"},   {1, "Home page"}, {2, "Blog"},
                                          {3, "Profile"}, {4, "Home"},      {5, "Work"},
                                          {6, "FTP"}};
    return table;
}

QMap<int, QString> postalTypeLabels()
{
    static const QMap<int, QString> table{{0, "Other"}, {1, "Home"}, {2, "Work"}};
    return table;
}

QMap<int, QString> relationTypeLabels()
{
    static const QMap<int, QString> table{
        {0, "Other"},   {1, "Assistant"}, {2, "Brother"},  {3, "Child"},
        {4, "Domestic Partner"}, {5, "Father"}, {6, "Friend"}, {7, "Manager"},
        {8, "Mother"},  {9, "Parent"},    {10, "Partner"}, {11, "Referred by"},
        {12, "Relative"}, {13, "Sister"}, {14, "Spouse"}};
    return table;
}

QMap<int, QString> organizationTypeLabels()
{
    static const QMap<int, QString> table{{0, "Other"}, {1, "Work"}};
    return table;
}

QMap<int, QString> nicknameTypeLabels()
{
    static const QMap<int, QString> table{{0, "Other"}, {1, "Default"}, {2, "Other"},
                                          {3, "Maiden"}, {4, "Short"},  {5, "Initials"}};
    return table;
}

namespace {
// An absent key reads as an empty QVariant, and so as empty text.
QString text(const Entity &e, const char *key)
{
    return e.values.value(QLatin1String(key)).toString();
}
} // namespace

QString formatFullName(const Entity &name)
{
    // Parts are not trimmed: a first name of one space still counts as present.
    QString result = text(name, "data5");
    // The order is data5, data2, data4, data3, data6: with data5 "Dr.", data2 "Ann" and data3
    // "Lee" the result is "Dr. Ann Lee"; an empty data5 leaves a leading space, which trimmed()
    // removes.
    for (const char *key : {"data2", "data4", "data3", "data6"}) {
        const QString part = text(name, key);
        if (!part.isEmpty())
            result += QLatin1Char(' ') + part;
    }
    return result.trimmed();
}

QString formatPostalAddress(const Entity &postal)
{
    const QString street = text(postal, "data4");
    const QString city = text(postal, "data7");
    const QString region = text(postal, "data8");
    const QString postcode = text(postal, "data9");
    const QString country = text(postal, "data10");

    // With street "1 Main St", city "Springfield", region "IL", postcode "62701" and country
    // "USA", this gives the lines "1 Main St", "Springfield, IL 62701" and "USA"; an empty street
    // leaves a leading line break for trimmed() to remove.
    QString result = street;
    // A postcode alone, without city or region, has no line of its own.
    if (!city.isEmpty() || !region.isEmpty()) {
        result += QLatin1Char('\n');
        if (!city.isEmpty()) {
            result += city;
            if (!region.isEmpty() || !postcode.isEmpty())
                result += QLatin1Char(',');
        }
        if (!region.isEmpty())
            result += QLatin1Char(' ') + region;
        if (!postcode.isEmpty())
            result += QLatin1Char(' ') + postcode;
    }
    if (!country.isEmpty())
        result += QLatin1Char('\n') + country;
    return result.trimmed();
}

QString photoHash(const QByteArray &bytes)
{
    // Equal photo bytes give equal text: the 16-byte MD5 digest in Base64, 24 characters long.
    return QString::fromLatin1(
        QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toBase64());
}

QString entityPhotoHash(const Entity &photo)
{
    return photoHash(photo.values.value(QStringLiteral("data15")).toByteArray());
}

int phonePriority(const Entity &phone)
{
    // A lower number sorts first; a type that is absent or not a number reads as 0 and falls to
    // 100 with all other types.
    switch (phone.values.value(QStringLiteral("data2")).toString().toInt()) {
    case 2: return 10;  // Mobile
    case 12: return 20; // Main
    case 1: return 30;  // Home
    case 3: return 40;  // Work
    default: return 100;
    }
}

bool phoneLessThan(const Entity &a, const Entity &b)
{
    return phonePriority(a) < phonePriority(b);
}

bool contactLessThan(const Contact &a, const Contact &b)
{
    // Compares UTF-16 code units, so "Zoe" sorts before "adam".
    return QString::compare(a.fullName, b.fullName, Qt::CaseSensitive) < 0;
}

QString valueText(const QVariant &value)
{
    // A QDate gets midnight in the same format, so a birthday stored as a date and the same
    // birthday read back as its midnight date-time give the same text.
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-ddT00:00:00"));
    default:
        return value.toString();
    }
}

const QString &valueKey(int n)
{
    static const QString keys[] = {
        QString(),           QStringLiteral("data1"), QStringLiteral("data2"),  QStringLiteral("data3"),
        QStringLiteral("data4"), QStringLiteral("data5"), QStringLiteral("data6"),  QStringLiteral("data7"),
        QStringLiteral("data8"), QStringLiteral("data9"), QStringLiteral("data10"), QStringLiteral("data11"),
        QStringLiteral("data12"), QStringLiteral("data13"), QStringLiteral("data14"), QStringLiteral("data15"),
    };
    // n must lie from 0 to 15; 0 gives an empty string.
    return keys[n];
}

QDateTime eventDateTime(const QDate &date, const QTime &time)
{
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    QDateTime local(date, time);
    if (local.isValid())
        return local;
    // A gap lasts an hour or two; look for its end in steps of a quarter of an hour.
    for (int minutes = 15; minutes <= 3 * 60; minutes += 15) {
        const QTime later = time.addSecs(minutes * 60);
        // addSecs wraps past midnight: 23:59 plus 15 minutes gives 00:14, which is earlier, so the
        // search stops and the start of the day is taken.
        if (later < time)
            break; // past the end of the day
        local = QDateTime(date, later);
        if (local.isValid())
            return local;
    }
    return date.startOfDay();
}

QDateTime eventDateTimeFromText(const QString &text)
{
    const QString t = text.trimmed();
    const QDateTime dt = QDateTime::fromString(t, Qt::ISODate);
    if (dt.isValid())
        return dt;
    // A local time that does not exist reads as invalid: take the date and time apart.
    const QDate date = QDate::fromString(t.left(10), Qt::ISODate);
    // A date alone takes midnight; an unreadable date makes eventDateTime return an invalid
    // result.
    if (t.size() <= 10)
        return eventDateTime(date);
    // The date must be followed by T or a space, as in "1980-05-17T02:30:00"; the rest is read as
    // an ISO time.
    if (t.at(10) != QLatin1Char('T') && t.at(10) != QLatin1Char(' '))
        return QDateTime();
    return eventDateTime(date, QTime::fromString(t.mid(11), Qt::ISODate));
}

} // namespace pim
