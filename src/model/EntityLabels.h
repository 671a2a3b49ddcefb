#pragma once

#include "Contact.h"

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

} // namespace pim
