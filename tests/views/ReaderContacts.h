#pragma once

#include "Contact.h"

#include <QList>
#include <QPair>
#include <QString>

// Contacts as the program's own readers store them: each reader runs on a small fixture into a
// fresh database, and the contacts are read back from that database the way the main window
// reads a contact before editing it. Each case is named "<reader>: <full name>".
namespace reader_contacts {

using Case = QPair<QString, pim::Contact>;

// vCard import: the vCard reader, merged into a local database.
QList<Case> vcardImport();
// CSV import of a file with every column family the reader knows, merged likewise.
QList<Case> csvImport();
// iTunes backup import: the address book of a backup, read and merged likewise.
QList<Case> itunesImport();
// iPhone read-in: property-list records of a phone, written into its cache database.
QList<Case> iphoneReadIn();
// Android read-in: entity lines of the phone agent, decoded and written as the read-in does.
QList<Case> androidReadIn();

} // namespace reader_contacts
