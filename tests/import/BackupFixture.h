#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

// Builds backup folders for the tests: the address-book databases from the SQL text kept in the
// data folder, under the file names and folder layouts that backups use, and an Info.plist.
namespace backupfixture {

const QString kAddressBook = QStringLiteral("31bb7ba8914766d4ba40d6dfb6113c8b614be442");
const QString kImages = QStringLiteral("cd6702cea29fe89cf280a76794405adb17f9a0ee");

enum Layout { Flat, MdData, SubFolder };

inline QString fileName(const QString &name, Layout layout)
{
    switch (layout) {
    case MdData:
        return name + QStringLiteral(".mddata");
    case SubFolder:
        return name.left(2) + QLatin1Char('/') + name;
    case Flat:
        break;
    }
    return name;
}

inline QString dataText(const QString &name)
{
    QFile file(QStringLiteral(TEST_DATA_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Runs SQL text on a database file (created when missing); returns SQLite's error text, empty
// on success.
inline QString execSql(const QString &path, const QString &sql)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) {
        const QString error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return error;
    }
    char *message = nullptr;
    // Test files need no protection against a power cut; without the syncs they are made at once.
    sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    const QString error = rc == SQLITE_OK ? QString() : QString::fromUtf8(message ? message : "failed");
    sqlite3_free(message);
    sqlite3_close(db);
    return error;
}

// An address book (schema and the given data files) at its place in folder; returns its path.
inline QString createAddressBook(const QString &folder, Layout layout,
                                 const QStringList &dataFiles = {QStringLiteral("itunes-addressbook.sql")})
{
    const QString path = QDir(folder).absoluteFilePath(fileName(kAddressBook, layout));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString sql = dataText(QStringLiteral("itunes-addressbook-schema.sql"));
    for (const QString &file : dataFiles)
        sql += dataText(file);
    const QString error = execSql(path, sql);
    return error.isEmpty() ? path : QString();
}

inline QString createImages(const QString &folder, Layout layout, bool withPicture = true)
{
    const QString path = QDir(folder).absoluteFilePath(fileName(kImages, layout));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString sql = dataText(QStringLiteral("itunes-images-schema.sql"));
    if (withPicture)
        sql += dataText(QStringLiteral("itunes-images.sql"));
    const QString error = execSql(path, sql);
    return error.isEmpty() ? path : QString();
}

inline QByteArray infoPlist(const QString &deviceName)
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                             "<plist version=\"1.0\">\n<dict>\n"
                             "\t<key>Build Version</key>\n\t<string>10B329</string>\n"
                             "\t<key>Device Name</key>\n\t<string>")
        + deviceName.toHtmlEscaped().toUtf8()
        + QByteArrayLiteral("</string>\n</dict>\n</plist>\n");
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace backupfixture
