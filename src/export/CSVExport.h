#pragma once

#include "AbsTextExport.h"

// Comma-separated file, UTF-8 without byte-order mark: the column names, then one row per
// contact; every line ends with one line feed.
class CSVExport : public AbsTextExport
{
public:
    ~CSVExport() override;
    QByteArray formatHeader(const QStringList &columnNames) override;
    QByteArray formatRow(const QString *values, int count) override;
};
