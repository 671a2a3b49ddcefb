#pragma once

#include "Contact.h"

#include <QMap>
#include <QString>
#include <QStringList>

// How an entity crosses the agent link: an id of four numbers (kind, contact, raw contact, data)
// followed by the comma-separated fields of its type. Types travel as the label words that the
// agent knows, user text as Base64 of UTF-8. The label tables are built once, thread-safely.

// The id, then each field of the entity's type behind a comma; goes after "$ent:".
QString encodeEntity(int kind, qint64 contactId, qint64 rawContactId, const pim::Entity &e);
// fields: the line after "$ent:" split at every comma, empty parts kept; fields[0] is the id and
// is not read. Sets the value columns only.
void decodeEntity(const QStringList &fields, int kind, pim::Entity &e);
// True for exactly four decimal numbers joined by "/" (each with an optional minus sign).
bool parseEntityId(const QString &id, int *kind, qint64 *contactId, qint64 *rawContactId,
                   qint64 *dataId);
// e.srcId when set; otherwise the local form with the negated row id in fourth place.
QString formatEntityId(int kind, qint64 contactId, qint64 rawContactId, const pim::Entity &e);

QMap<int, QString> androidTypeLabels();
QMap<QString, int> androidTypeCodes();
QString androidTypeLabel(int kind, int type);
int androidTypeFromLabel(int kind, const QString &label);

QString entityFieldBase64(const pim::Entity &e, const QString &key);
QString decodeBase64Text(const QString &text);
