#include "StyleSheet.h"

#include <QFile>

namespace {

QString &styleSheetCache()
{
    static QString cache;
    return cache;
}

} // namespace

QString loadStyleSheet(const QString &path)
{
    QString &cache = styleSheetCache();
    if (!cache.isEmpty())
        return cache;

    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray bytes = file.readAll();
        const qsizetype nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        cache = QString::fromLatin1(bytes);
    }
    return cache;
}
