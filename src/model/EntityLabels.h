#pragma once

#include "Contact.h"

#include <QDateTime>
#include <QMap>
#include <QString>

// English labels of the type codes that entities carry, and the formatters that compute the
// derived values of a contact. Labels are never translated. Every function is thread-safe.
namespace pim {

QMap<int, QString> imTypeLabels();
QMap<int, QString> imProtocolLabels();
QMap<int, QString> eventTypeLabels();
QMap<int, QString> emailTypeLabels();
QMap<int, QString> phoneTypeLabels();
QMap<int, QString> websiteTypeLabels();
QMap<int, QString> postalTypeLabels();
QMap<int, QString> relationTypeLabels();
QMap<int, QString> organizationTypeLabels();
QMap<int, QString> nicknameTypeLabels();

QString formatFullName(const Entity &name);
QString formatPostalAddress(const Entity &postal);
QString photoHash(const QByteArray &bytes);
QString entityPhotoHash(const Entity &photo);
int phonePriority(const Entity &phone);
bool phoneLessThan(const Entity &a, const Entity &b);
bool contactLessThan(const Contact &a, const Contact &b);

// The text under which a value is stored and compared. Dates and times become ISO text without
// milliseconds ("1980-05-17T00:00:00"), so that an event read back from a database equals the
// same event arriving again from a file or a phone.
QString valueText(const QVariant &value);

// The value key "data<n>" (n from 1 to 15) as a shared string: a key built from text for every
// value read or written would allocate.
const QString &valueKey(int n);

// The date-time of an event (a birthday is a date): the given local time of that day, never
// invalid for a valid date. Where daylight saving skips that time (in some zones the clock goes
// from 23:59 straight to 01:00), the first moment after the gap, on the same day.
QDateTime eventDateTime(const QDate &date, const QTime &time = QTime(0, 0));

// Event text in Qt::ISODate form ("1980-05-17T00:00:00", a date alone, or with a zone) read by
// the same rule; invalid only when the text holds no date.
QDateTime eventDateTimeFromText(const QString &text);

} // namespace pim
