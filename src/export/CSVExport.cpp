#include "CSVExport.h"

#include "CsvRow.h"

CSVExport::~CSVExport() = default;

QByteArray CSVExport::formatHeader(const QStringList &columnNames)
{
    // Column names are the program's own and hold no comma, quote or line break.
    return (columnNames.join(QLatin1Char(',')) + QLatin1Char('\n')).toUtf8();
}

QByteArray CSVExport::formatRow(const QString *values, int count)
{
    QString line;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            line += QLatin1Char(',');
        line += csvEscape(values[i]);
    }
    line += QLatin1Char('\n');
    return line.toUtf8();
}
