#pragma once

#include "AbsImport.h"

#include <QList>
#include <QStringList>

// Reads a CSV file whose first row names the columns: the program's own column names and those
// of Outlook's and Google's contact exports. Each data row becomes one contact.
class CSVImport : public AbsImport
{
public:
    // Where the text of a column goes: entity type (0: not imported), type code, the value key
    // that receives the code and the one that receives the text.
    struct ColumnMap
    {
        int type = 0;
        int subtype = 0;
        QString typeKey;
        QString valueKey;
    };

    CSVImport();
    ~CSVImport() override;

    // Reads the whole file (UTF-8, UTF-16 with byte-order mark, or Windows-1252). Throws
    // std::runtime_error when it cannot be opened or read.
    void open(const QString &path) override;
    int count() override;
    bool hasNext() override;
    pim::Contact next() override;
    void close() override;

    // The record of an exact header text, or the default record.
    static ColumnMap columnFor(const QString &headerText);

private:
    QStringList header;
    QList<QStringList> rows;
    int current = 0;
};

inline bool operator==(const CSVImport::ColumnMap &a, const CSVImport::ColumnMap &b)
{
    return a.type == b.type && a.subtype == b.subtype && a.typeKey == b.typeKey && a.valueKey == b.valueKey;
}
