/*
 * Reads the style sheet once into a function-local static and serves it from there; an empty cache
 * means nothing has been read yet.
 */
#include "StyleSheet.h"

#include "TextBytes.h"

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
    if (file.open(QIODevice::ReadOnly))
        cache = QString::fromLatin1(upToNul(file.readAll()));
    return cache;
}
