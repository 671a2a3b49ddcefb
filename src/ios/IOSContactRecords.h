#pragma once

#include "Contact.h"
#include "Plist.h"

#include <QDateTime>
#include <QString>

// The record format of the "com.apple.Contacts" data class, shared by the reader and the
// writers: one "com.apple.contacts.Contact" record per contact, and one sub-record per phone
// number, e-mail address, street address, web address, IM address, dated event and related
// name, naming its contact in its array "contact".
namespace iosrecords {

extern const char kEntityNameKey[];     // "com.apple.syncservices.RecordEntityName"
extern const char kContactEntity[];     // "com.apple.contacts.Contact"
extern const char kDeletionMarker[];    // "___EmptyParameterString___"

// Entity type of a sub-record's entity name; 0 for the contact record and unknown names.
int entityTypeOf(const QString &entityName);
// Entity name of the sub-record that carries the entity type; empty when none does.
QString entityNameOf(int type);
// First number of a new sub-record's temporary identifier; 0 when the type has no sub-record.
int propertyCodeOf(int type);

// Type words of a sub-record ("type"); matching is exact. Returns false for a word outside
// the entity type's table, which leaves the type code unset.
bool typeCodeOf(int type, const QString &word, int *code);
// The word of a type code; "other" for a code the table lacks.
QString typeWordOf(int type, int code);
// Service words of an IM sub-record ("service").
bool serviceCodeOf(const QString &word, int *code);
// Empty for protocol codes without a word (custom, 9).
QString serviceWordOf(int code);

// How the program keeps a property-list date: local time, ISO 8601, whole seconds, no zone.
QString dateText(const Plist &date);

// The program's own temporary identifiers, recognised in the keys of a remapping reply:
// "-12" is the new contact with _id 12, "3/25/-7" the new data row with _id 7. 0 otherwise.
qint64 newContactIdOf(const QString &remapKey);
qint64 newEntityIdOf(const QString &remapKey);

} // namespace iosrecords

// Adds the contact record of the contact (name parts, organisation, nickname, birthday, photo,
// notes) to the batch, under its srcId or, when it is not on the phone yet, "-<_id>".
void addIOSContactRecord(Plist &records, const pim::Contact &contact);

// Adds the sub-record of one entity filed under type to the batch, or nothing when the entity
// has no sub-record or lacks its essential value. contactRecordId is the contact's identifier
// on the phone; localRef is the last part of a new record's temporary identifier (callers pass
// the entity's _id negated).
void addIOSEntityRecord(Plist &records, const QString &contactRecordId, int type, qint64 localRef,
                        const pim::Entity &entity);
