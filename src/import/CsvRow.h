#pragma once

#include <QString>
#include <QStringList>

class QIODevice;

// Appends the fields of the next record of device (UTF-8, comma-separated, double quotes, LF
// ends a record, CR outside quotes dropped) to row. True when the record ended with a line feed,
// false at the end of input. skipBom drops a leading UTF-8 byte-order mark (first record only).
// Never reads past the record's line feed. Throws std::runtime_error when the device fails.
bool utf8CSVRow(QStringList &row, QIODevice *device, bool skipBom);

// The field as it stands between the separators of a CSV line: quoted when it holds a quote
// character, a comma or a line feed.
QString csvEscape(const QString &field);
