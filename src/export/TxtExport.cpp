/*
 * Builds the plain-text table one line at a time: formatHeader stores a width for each column name
 * and writes the padded header, then formatRow pads each value to the width of its column.
 * formatHeader must therefore run before the rows, or every value is written unpadded.
 */
#include "TxtExport.h"

namespace {

// Pads only when the text is shorter than width. "Smith" at width 25 gets 20 blanks, while a
// longer text or a width of 0 is appended unchanged.
void appendField(QString &line, const QString &text, int width)
{
    line += text;
    if (text.size() < width)
        line += QString(width - text.size(), QLatin1Char(' '));
}

// The line end is written here, not left to a text-mode file whose translation differs
// between systems.
QByteArray endLine(QString &line)
{
    line += QLatin1String("\r\n");
    return line.toUtf8();
}

} // namespace

TxtExport::~TxtExport() = default;

QByteArray TxtExport::formatHeader(const QStringList &columnNames)
{
    // Clearing first lets a second header start a new table instead of adding widths after the old
    // ones.
    widths.clear();
    QString line;
    for (const QString &name : columnNames) {
        widths << txtColumnWidth(name);
        appendField(line, name, widths.last());
    }
    return endLine(line);
}

QByteArray TxtExport::formatRow(const QString *values, int count)
{
    QString line;
    for (int i = 0; i < count; ++i) {
        QString value = values[i];
        // A CR or LF inside a value would split the contact over two lines, so each becomes one
        // blank. A CR LF pair turns into two blanks.
        value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        // Columns beyond those of the header get width 0, so their values are written without
        // padding.
        appendField(line, value, i < widths.size() ? widths.at(i) : 0);
    }
    return endLine(line);
}

int txtColumnWidth(const QString &name)
{
    static const QStringList fixed{
        QStringLiteral("Prefix"),   QStringLiteral("First Name"), QStringLiteral("Middle Name"),
        QStringLiteral("Last Name"), QStringLiteral("Suffix"),    QStringLiteral("Nickname"),
        QStringLiteral("Category"), QStringLiteral("Company"),    QStringLiteral("Department"),
        QStringLiteral("Job Title"),
    };
    // Most columns get 25. An "Addr:" name ending in ":Street" gets 50, "Date:" columns get 20,
    // "Url:" columns 60 and "Notes" 100.
    if (fixed.contains(name))
        return 25;
    if (name.startsWith(QLatin1String("Tel:")) || name.startsWith(QLatin1String("Email:")))
        return 25;
    if (name.startsWith(QLatin1String("Date:")))
        return 20;
    if (name.startsWith(QLatin1String("Addr:")))
        return name.endsWith(QLatin1String(":Street")) ? 50 : 25;
    if (name.startsWith(QLatin1String("IM:")) || name.startsWith(QLatin1String("Rel:")))
        return 25;
    if (name.startsWith(QLatin1String("Url:")))
        return 60;
    if (name == QLatin1String("Notes"))
        return 100;
    return 25;
}
