// Reads arbitrary bytes as CSV records; every record read must write back through csvEscape
// and read again field for field.
#include "CsvRow.h"

#include <QBuffer>
#include <QList>

#include <cstdint>
#include <cstdlib>

namespace {

QList<QStringList> readAll(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QList<QStringList> rows;
    bool more = true;
    bool first = true;
    while (more) {
        const qint64 before = buffer.pos();
        QStringList row;
        more = utf8CSVRow(row, &buffer, first);
        first = false;
        if (more && buffer.pos() == before)
            abort(); // a record that consumed nothing would loop forever
        if (more || !row.isEmpty())
            rows.append(row);
    }
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 100000)
        return 0;
    const QList<QStringList> rows = readAll(QByteArray(reinterpret_cast<const char *>(data), int(size)));

    // A CR alone is not quoted by the writer and the reader drops it again. The written file
    // opens with a byte-order mark of its own, so that a first field starting with U+FEFF keeps it.
    QByteArray written("\xEF\xBB\xBF");
    QList<QStringList> expected;
    for (QStringList row : rows) {
        for (QString &field : row)
            field.remove(QLatin1Char('\r'));
        QStringList escaped;
        for (const QString &field : row)
            escaped << csvEscape(field);
        written += escaped.join(QLatin1Char(',')).toUtf8() + '\n';
        expected.append(row);
    }
    const QList<QStringList> reread = readAll(written);
    // An empty record is written as an empty line, which reads back as one empty field.
    if (reread.size() != expected.size())
        abort();
    for (qsizetype i = 0; i < reread.size(); ++i) {
        if (reread.at(i) != expected.at(i) && !(expected.at(i).isEmpty() && reread.at(i) == QStringList{QString()}))
            abort();
    }
    return 0;
}
