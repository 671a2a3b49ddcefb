#include "CsvRow.h"

#include "TextBytes.h"

#include <QByteArray>
#include <QDebug>
#include <QIODevice>
#include <QStringDecoder>
#include <QTextCodec>

#include <cstring>
#include <stdexcept>

namespace {

// A field's bytes up to its first NUL, if any, as UTF-8. A byte-order mark at the start of a
// field is a character of the field (only the file's own mark is skipped, by the caller).
// Outlook exports in the Windows code page: a field that is not UTF-8 is read as Windows-1252,
// which would otherwise become replacement characters. Deciding per field keeps a file with one
// stray byte from turning every other UTF-8 name into mojibake.
QString decodeField(const QByteArray &bytes)
{
    const QByteArray text = upToNul(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    const QString unicode = utf8(text);
    if (!utf8.hasError())
        return unicode;
    if (QTextCodec *codec = QTextCodec::codecForName("windows-1252"))
        return codec->toUnicode(text);
    return unicode;
}

[[noreturn]] void throwReadError(QIODevice *device)
{
    qDebug("utf8CSVRow::error:%s", device->errorString().toLatin1().constData());
    throw std::runtime_error(device->errorString().toUtf8().toStdString());
}

} // namespace

bool utf8CSVRow(QStringList &row, QIODevice *device, bool skipBom)
{
    if (skipBom) {
        // Peek, so that a first record shorter than the mark is not read past its line feed.
        char mark[3];
        const qint64 got = device->peek(mark, 3);
        if (got < 0)
            throwReadError(device);
        if (got == 0)
            return false;
        if (got == 3 && memcmp(mark, "\xEF\xBB\xBF", 3) == 0)
            device->skip(3);
    }

    QByteArray field;
    bool inQuotes = false;
    bool quoteSeen = false;
    bool closePending = false;
    bool anyByte = false;
    for (;;) {
        char c;
        const qint64 got = device->read(&c, 1);
        if (got < 0)
            throwReadError(device);
        if (got == 0)
            break;
        anyByte = true;
        if (c == '"' && !quoteSeen) {
            // the first quote of a field opens a quoted section wherever it stands
            inQuotes = true;
            quoteSeen = true;
            continue;
        }
        if (inQuotes) {
            if (c == '"') {
                if (closePending) {
                    field += '"';
                    closePending = false;
                } else {
                    closePending = true;
                }
                continue;
            }
            if (!closePending) {
                field += c;
                continue;
            }
            closePending = false;
            inQuotes = false;
        }
        if (c == ',') {
            row.append(decodeField(field));
            field.clear();
            closePending = false;
            quoteSeen = false;
        } else if (c == '\r') {
            continue;
        } else if (c == '\n') {
            row.append(decodeField(field));
            return true;
        } else {
            field += c;
        }
    }
    if (anyByte)
        row.append(decodeField(field));
    return false;
}

QString csvEscape(const QString &field)
{
    QString out;
    out.reserve(field.size() + 2);
    bool needsQuotes = false;
    for (QChar c : field) {
        out += c;
        if (c == QLatin1Char('"')) {
            out += c;
            needsQuotes = true;
        } else if (c == QLatin1Char(',') || c == QLatin1Char('\n')) {
            needsQuotes = true;
        }
    }
    if (needsQuotes)
        return QLatin1Char('"') + out + QLatin1Char('"');
    return out;
}
