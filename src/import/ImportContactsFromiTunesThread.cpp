#include "ImportContactsFromiTunesThread.h"

#include "EntityLabels.h"
#include "LocalDb.h"
#include "Percent.h"
#include "ProgressForm.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QTimeZone>
#include <QUrl>

#include <sqlite3.h>

#include <atomic>
#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>

using namespace pim;

namespace {

const QString kAddressBookName = QStringLiteral("31bb7ba8914766d4ba40d6dfb6113c8b614be442");
const QString kImagesName = QStringLiteral("cd6702cea29fe89cf280a76794405adb17f9a0ee");

// Every result column is named by an alias: SQLite reports a plain column under the spelling of
// its declaration, and the phone declares "First", "ROWID" and the like.
const char kPersonSql[] =
    "select rowid as rowid, first as first, last as last, middle as middle, prefix as prefix, "
    "suffix as suffix, organization as organization, department as department, "
    "jobtitle as jobtitle, note as note, birthday as birthday, nickname as nickname "
    "from Abperson order by rowid asc";
const char kMultiValueSql[] =
    "select v.UID as UID, v.property as property, v.value as value, l.value as subType"
    " from abmultivalue as v inner join abmultivaluelabel as l on v.record_id=? and v.label=l.rowid";
const char kEntriesSql[] =
    "select v.value as value, l.value as key from abmultivalueentry as v"
    " inner join abmultivalueentrykey as l on v.parent_id=? and v.key=l.rowid";
const char kPhotoSql[] = "select data as data from ABFullSizeImage where record_id=? limit 1";
// The rowid range of the persons, the progress total: the persons come in rowid order, and the
// range is known at once, where counting them would be a pass of its own. Two sub-queries, since
// SQLite finds a lone min or max at one end of the table but both in one select by a scan.
const char kPersonRangeSql[] = "select (select min(rowid) from Abperson) as low, "
                               "(select max(rowid) from Abperson) as high";

enum BackupProperty {
    PROPERTY_PHONE = 3,
    PROPERTY_EMAIL = 4,
    PROPERTY_POSTAL = 5,
    PROPERTY_DATE = 12,
    PROPERTY_IM = 13,
    PROPERTY_WEBSITE = 22,
    PROPERTY_RELATION = 23,
};

using LabelTable = QHash<QString, int>;

QString systemLabel(const char *name)
{
    return QStringLiteral("_$!<%1>!$_").arg(QLatin1String(name));
}

LabelTable labels(std::initializer_list<std::pair<const char *, int>> entries)
{
    LabelTable table;
    for (const auto &entry : entries)
        table.insert(systemLabel(entry.first), entry.second);
    return table;
}

// The label texts of the phone's address book per property; one text means different codes for
// different properties ("Home" is 4 for a web address).
const QHash<int, LabelTable> &labelTables()
{
    static const QHash<int, LabelTable> tables = {
        {PROPERTY_PHONE, labels({{"Mobile", 2}, {"Main", 12}, {"HomeFAX", 5}, {"WorkFAX", 4},
                                 {"Work", 3}, {"Home", 1}, {"Pager", 6}, {"OtherFAX", 13},
                                 {"Other", 0}})},
        {PROPERTY_EMAIL, labels({{"Home", 1}, {"Work", 2}, {"Other", 0}})},
        {PROPERTY_POSTAL, labels({{"Home", 1}, {"Work", 2}, {"Other", 0}})},
        {PROPERTY_DATE, labels({{"Anniversary", 1}, {"Other", 0}})},
        {PROPERTY_IM, labels({{"Home", 1}, {"Work", 2}, {"Other", 0}})},
        {PROPERTY_WEBSITE, labels({{"Home", 4}, {"HomePage", 1}, {"Work", 5}, {"Other", 0}})},
        {PROPERTY_RELATION, labels({{"Assistant", 1}, {"Mother", 8}, {"Father", 5}, {"Friend", 6},
                                    {"Parent", 9}, {"Partner", 10}, {"Child", 3}, {"Manager", 7},
                                    {"Brother", 2}, {"Sister", 13}, {"Spouse", 14}, {"Other", 0}})},
    };
    return tables;
}

const QHash<int, int> &entityTypes()
{
    static const QHash<int, int> types = {
        {PROPERTY_PHONE, ENTITY_PHONE}, {PROPERTY_EMAIL, ENTITY_EMAIL},
        {PROPERTY_POSTAL, ENTITY_POSTAL}, {PROPERTY_DATE, ENTITY_EVENT},
        {PROPERTY_IM, ENTITY_IM}, {PROPERTY_WEBSITE, ENTITY_WEBSITE},
        {PROPERTY_RELATION, ENTITY_RELATION},
    };
    return types;
}

const QHash<QString, int> &imServices()
{
    static const QHash<QString, int> services = {
        {QStringLiteral("AIM"), 1}, {QStringLiteral("MSN"), 2}, {QStringLiteral("Yahoo"), 3},
        {QStringLiteral("Skype"), 4}, {QStringLiteral("QQ"), 5}, {QStringLiteral("GoogleTalk"), 6},
        {QStringLiteral("ICQ"), 7}, {QStringLiteral("Jabber"), 8}, {QStringLiteral("GaduGadu"), 10},
        {QStringLiteral("Facebook"), 11},
    };
    return services;
}

const QHash<QString, QString> &postalKeys()
{
    static const QHash<QString, QString> keys = {
        {QStringLiteral("Street"), QStringLiteral("data4")},
        {QStringLiteral("City"), QStringLiteral("data7")},
        {QStringLiteral("State"), QStringLiteral("data8")},
        {QStringLiteral("ZIP"), QStringLiteral("data9")},
        {QStringLiteral("Country"), QStringLiteral("data10")},
    };
    return keys;
}

void setLabel(Entity &entity, int property, const QString &label)
{
    const LabelTable &table = labelTables().value(property);
    const auto it = table.constFind(label);
    if (it != table.constEnd()) {
        entity.values.insert(QStringLiteral("data2"), it.value());
    } else {
        entity.values.insert(QStringLiteral("data2"), 0);
        entity.values.insert(QStringLiteral("data3"), label);
    }
}

// Whole seconds of a date column. The phone keeps them as text, at times with a fraction or an
// exponent, which an integer read would cut at the dot or the 'e'. NULL, other text, an infinity
// or NaN hold no date: nothing is returned for them rather than a number made up.
std::optional<qint64> secondsValue(const Sqlite3Cursor &cursor, const QString &column)
{
    const QString text = cursor.getText(column).trimmed();
    bool ok = false;
    const qint64 whole = text.toLongLong(&ok);
    if (ok)
        return whole;
    const double seconds = text.toDouble(&ok);
    // Only a value inside the range of an integer may be cut to one; every date lies far inside.
    if (!ok || !std::isfinite(seconds) || std::fabs(seconds) >= 9.0e18)
        return std::nullopt;
    return qint64(seconds);
}

QString backupFilePath(const QDir &dir, const QString &name)
{
    // Older backups keep the file under its hashed name, some with ".mddata"; newer ones in a
    // sub-folder named by the first two characters of that name.
    const QStringList candidates = {name, name + QStringLiteral(".mddata"),
                                    name.left(2) + QLatin1Char('/') + name};
    for (const QString &candidate : candidates) {
        const QString path = dir.absoluteFilePath(candidate);
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

std::runtime_error unreadable(const QString &what, const QString &path, int code,
                              const QString &detail)
{
    QString text = QStringLiteral("Cannot read the %1 %2: %3.")
                       .arg(what, QDir::toNativeSeparators(path), detail);
    if ((code & 0xff) == SQLITE_NOTADB || (code & 0xff) == SQLITE_CORRUPT)
        text += QStringLiteral(" The backup may be encrypted or damaged; an encrypted backup cannot be imported.");
    return std::runtime_error(text.toUtf8().toStdString());
}

// The backup belongs to the user and stays as it is: read-only, and, unless the backup came with
// a write-ahead log that has to be read, "immutable", so that SQLite leaves no journal, log or
// shared-memory file beside it.
void openReadOnly(Sqlite3DB &db, const QString &path, const QString &what)
{
    QUrl url = QUrl::fromLocalFile(path);
    url.setQuery(QFileInfo::exists(path + QStringLiteral("-wal")) ? QStringLiteral("mode=ro")
                                                                   : QStringLiteral("immutable=1"));
    try {
        db.openThrow(url.toString(QUrl::FullyEncoded), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
        // Pictures span many overflow pages; mapped, they are read without a copy per page.
        Sqlite3Cursor mapped = db.queryThrow(Sqlite3Sql("PRAGMA mmap_size=268435456"));
        mapped.moveNext();
    } catch (const Sqlite3Exception &e) {
        throw unreadable(what, path, e.code(), QString::fromUtf8(sqlite3_errstr(e.code())));
    }
}

// Every table the statements read must be a plain table of stored values, as a backup's always
// are. A view can be endless (a recursive one never ends and fills the temporary folder while it
// runs). A column the database computes (a generated column) can make every value it reads as
// large and slow as its expression likes, from a file of a few kilobytes.
void refuseComputedTables(Sqlite3DB &db, const QString &path, const QString &what,
                          std::initializer_list<const char *> tables)
{
    for (const char *table : tables) {
        const QString name = QLatin1String(table);
        // SQLite keeps the statement text with its first words in upper case.
        Sqlite3Sql sql("select name as name from sqlite_master where name = ? collate nocase"
                       " and (type = 'view' or sql like 'CREATE VIRTUAL TABLE%')");
        sql.addTextParam(name);
        if (db.queryThrow(sql).moveNext())
            throw unreadable(what, path, SQLITE_OK, QStringLiteral("%1 is not a table").arg(name));
        // The pragma, not its table-valued form: an SQLite too old to know it ignores it, and
        // such an SQLite cannot read a schema with generated columns at all.
        Sqlite3Cursor columns =
            db.queryThrow(Sqlite3Sql(QStringLiteral("PRAGMA table_xinfo(\"%1\")").arg(name)));
        while (columns.moveNext()) {
            // 2: computed whenever it is read, 3: computed when the row was written.
            const int hidden = columns.getInt(QStringLiteral("hidden"));
            if (hidden == 2 || hidden == 3)
                throw unreadable(what, path, SQLITE_OK,
                                 QStringLiteral("the column %1 of %2 is computed, not stored")
                                     .arg(columns.getText(QStringLiteral("name")), name));
        }
    }
}

const QString kAddressBookWhat = QStringLiteral("address book");
const QString kImagesWhat = QStringLiteral("address book pictures");

// Where the person of this rowid stands in the range low..high, as 0 to span points.
int rowidPercent(qint64 rowid, qint64 low, qint64 high, int span)
{
    if (rowid < low || high < low)
        return 0;
    // Exact in unsigned arithmetic whatever the rowids; scaled down so that percentOf's product
    // stays in range.
    quint64 done = quint64(rowid) - quint64(low);
    quint64 range = quint64(high) - quint64(low);
    while (range >= (quint64(1) << 40)) {
        done >>= 1;
        range >>= 1;
    }
    return percentOf(qint64(done) + 1, qint64(range) + 1, span);
}

} // namespace

ImportContactsFromiTunesThread::ImportContactsFromiTunesThread(const QDir &backupDir, LocalDb *db,
                                                               ProgressForm *progress, QObject *parent)
    : QThread(parent), backupDir(backupDir), db(db), progress(progress)
{
}

ImportContactsFromiTunesThread::~ImportContactsFromiTunesThread() = default;

QString ImportContactsFromiTunesThread::backupDateText(qint64 seconds)
{
    // Ten thousand years either way holds every date the ISO text can write and keeps the sum
    // below far inside the range of the millisecond count.
    constexpr qint64 kLimit = qint64(10000) * 366 * 24 * 3600;
    if (seconds < -kLimit || seconds > kLimit)
        return QString();
    static const qint64 epoch = QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc())
                                    .toMSecsSinceEpoch();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(epoch + seconds * 1000, Qt::LocalTime);
    const int year = local.date().year();
    if (!local.isValid() || year < 1 || year > 9999)
        return QString();
    return local.toString(Qt::ISODate);
}

void ImportContactsFromiTunesThread::openBackup()
{
    addressBookPath = backupFilePath(backupDir, kAddressBookName);
    if (addressBookPath.isEmpty())
        throw std::runtime_error(QStringLiteral("Can not find %1.").arg(kAddressBookName).toUtf8().toStdString());
    // A cancel stops even a statement that runs long, not only the loop between persons.
    const std::atomic<bool> *cancel = progress ? &progress->rejected : nullptr;
    addressBookDb.setCancelFlag(cancel);
    imagesDb.setCancelFlag(cancel);
    openReadOnly(addressBookDb, addressBookPath, kAddressBookWhat);
    refuseComputedTables(addressBookDb, addressBookPath, kAddressBookWhat,
                         {"ABPerson", "ABMultiValue", "ABMultiValueLabel", "ABMultiValueEntry",
                          "ABMultiValueEntryKey"});
    imagesPath = backupFilePath(backupDir, kImagesName);
    if (!imagesPath.isEmpty()) {
        openReadOnly(imagesDb, imagesPath, kImagesWhat);
        refuseComputedTables(imagesDb, imagesPath, kImagesWhat, {"ABFullSizeImage"});
    }
}

bool ImportContactsFromiTunesThread::cancelled() const
{
    return progress && progress->rejected;
}

bool ImportContactsFromiTunesThread::readContacts(QList<Contact> &contacts)
{
    try {
        Sqlite3Cursor range = addressBookDb.queryThrow(Sqlite3Sql(kPersonRangeSql));
        range.moveNext();
        const qint64 low = range.getInt64(QStringLiteral("low"));
        const qint64 high = range.getInt64(QStringLiteral("high"));
        range = Sqlite3Cursor();
        Sqlite3Cursor persons = addressBookDb.queryThrow(Sqlite3Sql(kPersonSql));
        const QString status = tr("IDS_READING_CONTACTS_FROM_ITUNES");
        const QString counter = tr("Contacts:%1");
        int k = 0;
        while (persons.moveNext()) {
            if (cancelled())
                return false;
            ++k;
            const qint64 rowId = persons.getInt64(QStringLiteral("rowid"));
            notifyProgress(progress, status, rowidPercent(rowId, low, high, 50), counter.arg(k));
            contacts.append(readPerson(persons));
        }
        return !cancelled();
    } catch (const Sqlite3Exception &e) {
        // A statement the cancel stopped is no failure of the backup.
        if (cancelled())
            return false;
        throw unreadable(kAddressBookWhat, addressBookPath, e.code(), QString::fromUtf8(e.what()));
    } catch (const std::exception &) {
        if (cancelled())
            return false;
        throw;
    }
}

Contact ImportContactsFromiTunesThread::readPerson(const Sqlite3Cursor &person)
{
    Contact contact;
    const qint64 rowId = person.getInt64(QStringLiteral("rowid"));

    Entity name;
    name.values.insert(QStringLiteral("data2"), person.getText(QStringLiteral("first")));
    name.values.insert(QStringLiteral("data3"), person.getText(QStringLiteral("last")));
    name.values.insert(QStringLiteral("data4"), person.getText(QStringLiteral("middle")));
    name.values.insert(QStringLiteral("data5"), person.getText(QStringLiteral("prefix")));
    name.values.insert(QStringLiteral("data6"), person.getText(QStringLiteral("suffix")));
    contact.fullName = formatFullName(name);
    name.values.insert(QStringLiteral("data1"), contact.fullName);
    contact.entities[ENTITY_NAME].append(name);

    if (imagesDb.handle()) {
        const QByteArray bytes = readPhoto(rowId);
        if (!bytes.isEmpty()) {
            Entity photo;
            photo.values.insert(QStringLiteral("data15"), bytes);
            contact.entities[ENTITY_PHOTO].append(photo);
        }
    }

    const QString organization = person.getText(QStringLiteral("organization"));
    const QString department = person.getText(QStringLiteral("department"));
    const QString jobTitle = person.getText(QStringLiteral("jobtitle"));
    if (!organization.isEmpty() || !department.isEmpty() || !jobTitle.isEmpty()) {
        Entity org;
        org.values.insert(QStringLiteral("data1"), organization);
        org.values.insert(QStringLiteral("data5"), department);
        org.values.insert(QStringLiteral("data4"), jobTitle);
        contact.entities[ENTITY_ORGANIZATION].append(org);
    }

    const QString note = person.getText(QStringLiteral("note"));
    if (!note.isEmpty()) {
        Entity entity;
        entity.values.insert(QStringLiteral("data1"), note);
        contact.entities[ENTITY_NOTE].append(entity);
    }

    // Birthdays before 2001 are stored as negative numbers and are as real as later ones; a
    // missing value, 0 itself and a value no date can have mean none.
    const std::optional<qint64> birthday = secondsValue(person, QStringLiteral("birthday"));
    const QString birthdayText = birthday && *birthday != 0 ? backupDateText(*birthday) : QString();
    if (!birthdayText.isEmpty()) {
        Entity event;
        event.values.insert(QStringLiteral("data1"), birthdayText);
        event.values.insert(QStringLiteral("data2"), 3);
        contact.entities[ENTITY_EVENT].append(event);
    }

    const QString nickname = person.getText(QStringLiteral("nickname"));
    if (!nickname.isEmpty()) {
        Entity entity;
        entity.values.insert(QStringLiteral("data1"), nickname);
        contact.entities[ENTITY_NICKNAME].append(entity);
    }

    Sqlite3Sql sql(kMultiValueSql);
    sql.addInt64Param(rowId);
    Sqlite3Cursor values = addressBookDb.queryThrow(sql);
    while (values.moveNext()) {
        const int property = values.getInt(QStringLiteral("property"));
        const auto type = entityTypes().constFind(property);
        if (type == entityTypes().constEnd())
            continue;
        Entity entity;
        const QString label = values.getText(QStringLiteral("subType"));
        switch (property) {
        case PROPERTY_DATE: {
            // A date that is no number or lies outside the years a date can hold is left out:
            // an event under a made-up date would be worse than none.
            const std::optional<qint64> seconds = secondsValue(values, QStringLiteral("value"));
            const QString date = seconds ? backupDateText(*seconds) : QString();
            if (date.isEmpty())
                continue;
            entity.values.insert(QStringLiteral("data1"), date);
            setLabel(entity, property, label);
            break;
        }
        case PROPERTY_POSTAL:
            setLabel(entity, property, label);
            readAddressEntries(values.getInt64(QStringLiteral("UID")), entity);
            break;
        case PROPERTY_IM:
            setLabel(entity, property, label);
            readImEntries(values.getInt64(QStringLiteral("UID")), entity);
            break;
        default:
            entity.values.insert(QStringLiteral("data1"), values.getText(QStringLiteral("value")));
            setLabel(entity, property, label);
            break;
        }
        contact.entities[type.value()].append(entity);
    }
    return contact;
}

QByteArray ImportContactsFromiTunesThread::readPhoto(qint64 personId)
{
    try {
        Sqlite3Sql sql(kPhotoSql);
        sql.addInt64Param(personId);
        Sqlite3Cursor photo = imagesDb.queryThrow(sql);
        return photo.moveNext() ? photo.getBlob(QStringLiteral("data")) : QByteArray();
    } catch (const Sqlite3Exception &e) {
        throw unreadable(kImagesWhat, imagesPath, e.code(), QString::fromUtf8(e.what()));
    }
}

Sqlite3Cursor ImportContactsFromiTunesThread::queryEntries(qint64 parentId)
{
    Sqlite3Sql sql(kEntriesSql);
    sql.addInt64Param(parentId);
    return addressBookDb.queryThrow(sql);
}

void ImportContactsFromiTunesThread::readAddressEntries(qint64 parentId, Entity &postal)
{
    Sqlite3Cursor entries = queryEntries(parentId);
    while (entries.moveNext()) {
        const QString key = postalKeys().value(entries.getText(QStringLiteral("key")));
        if (!key.isEmpty())
            postal.values.insert(key, entries.getText(QStringLiteral("value")));
        postal.values.insert(QStringLiteral("data1"), formatPostalAddress(postal));
    }
}

void ImportContactsFromiTunesThread::readImEntries(qint64 parentId, Entity &im)
{
    Sqlite3Cursor entries = queryEntries(parentId);
    while (entries.moveNext()) {
        const QString key = entries.getText(QStringLiteral("key"));
        const QString value = entries.getText(QStringLiteral("value"));
        if (key == QLatin1String("username")) {
            im.values.insert(QStringLiteral("data1"), value);
        } else if (key == QLatin1String("service")) {
            const auto service = imServices().constFind(value);
            if (service != imServices().constEnd())
                im.values.insert(QStringLiteral("data5"), service.value());
        }
    }
}

void ImportContactsFromiTunesThread::run()
{
    QList<Contact> contacts;
    try {
        openBackup();
        if (!readContacts(contacts))
            return;
    } catch (...) {
        // A cancel is never reported, also when it stopped a statement while the backup opened.
        if (!cancelled())
            notifyCurrentError(progress, QString());
        return;
    }

    try {
        const int n = contacts.size();
        db->beginTransaction();
        int i = 0;
        int merged = 0;
        const QString status = tr("IDS_WRITING_CONTACTS_FROM_ITUNES_TO_LOCALDB");
        const QString counter = tr("Contacts:%1/%2");
        for (const Contact &contact : std::as_const(contacts)) {
            if (progress->rejected) {
                db->endTransaction(false);
                return;
            }
            ++i;
            notifyProgress(progress, status, percentOf(i, n, 50, 50), counter.arg(i).arg(n));
            Contact out;
            bool wasMerged = false;
            db->importContact(contact, out, &wasMerged);
            if (wasMerged)
                ++merged;
        }
        // A cancel pressed while the last contact was being merged is still a cancel: the flow
        // counts as failed, so nothing of it may stay.
        if (progress->rejected) {
            db->endTransaction(false);
            return;
        }
        db->endTransaction(true);
        if (merged == 0)
            notifySucceed(progress, tr("IDS_SUC_IMPORT_%1_CONTACTS_FROM_ITUNES").arg(i));
        else
            notifySucceed(progress, tr("IDS_SUC_IMPORT_%1_CONTACTS_FROM_ITUNES_%2_MERGED")
                                        .arg(i - merged)
                                        .arg(merged));
    } catch (...) {
        db->rollbackTransaction();
        notifyCurrentError(progress, QString());
    }
}
