#pragma once

#include "AbsTextExport.h"

#include <QList>

// Plain-text table, UTF-8 without byte-order mark: every column padded with blanks to its width
// (longer text is written whole and pushes the rest of the line right); each contact on one
// line, every line ended by CR LF.
class TxtExport : public AbsTextExport
{
public:
    ~TxtExport() override;
    QByteArray formatHeader(const QStringList &columnNames) override;
    QByteArray formatRow(const QString *values, int count) override;

private:
    QList<int> widths; // one per column, set by formatHeader
};

// The width of a column in characters (UTF-16 code units).
int txtColumnWidth(const QString &name);
