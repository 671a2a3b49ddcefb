/*
 * Strips or converts a leading byte-order mark so later readers get UTF-8 text or the untouched
 * bytes.
 */
#include "TextFileBytes.h"

#include <QString>
#include <QStringDecoder>

QByteArray withoutByteOrderMark(const QByteArray &bytes)
{
    // The mark is cut off before decoding, so no U+FEFF reaches the text.
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2)).operator QString().toUtf8();
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE)(bytes.mid(2)).operator QString().toUtf8();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return bytes.mid(3);
    return bytes;
}
