// Merges generated contacts into an empty database and measures the merge, a second merge of
// the same contacts, the full listing and a keyword search. Run by hand:
//   bench_localdb [count]
#include "EntityLabels.h"
#include "LocalDb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

using namespace pim;

namespace {

// Builds an entity from literal key/value pairs, turning each key from Latin-1 into a QString; a
// later duplicate key replaces the earlier value, because QVariantMap insert overwrites.
Entity make(std::initializer_list<std::pair<const char *, QVariant>> values)
{
    Entity e;
    for (const auto &v : values)
        e.values.insert(QString::fromLatin1(v.first), v.second);
    return e;
}

QList<Contact> generate(int count)
{
    // The fixed seed makes every run produce the same photo bytes, so timings from different runs
    // compare the same data.
    QRandomGenerator rng(42);
    // A single 4096-byte photo is filled once and shared by every tenth contact, so the photo rows
    // are all identical in content.
    QByteArray photo(4096, '\0');
    for (char &c : photo)
        c = char(rng.bounded(256));
    QList<Contact> contacts;
    contacts.reserve(count);
    for (int i = 0; i < count; ++i) {
        // The first name is unique per contact, while the last name repeats every 977 contacts;
        // full names therefore stay distinct, but many contacts share a last name.
        Entity name = make({{"data2", QStringLiteral("First%1").arg(i)}, {"data3", QStringLiteral("Last%1").arg(i % 977)}});
        // data1 is computed from the data2 and data3 just set, so the contact's full name follows
        // formatFullName's rules rather than a string built here.
        name.values.insert("data1", formatFullName(name));
        Contact c(0, QString(), name.values.value("data1").toString());
        c.entities[ENTITY_NAME] << name;
        // The numbers are zero-padded to seven digits, so i = 42 gives "+1 555 0000042". Every
        // number is distinct, and each length is fixed for counts below ten million.
        c.entities[ENTITY_PHONE] << make({{"data1", QStringLiteral("+1 555 %1").arg(i, 7, 10, QLatin1Char('0'))}, {"data2", "2"}, {"data3", ""}})
                                 << make({{"data1", QStringLiteral("+1 666 %1").arg(i, 7, 10, QLatin1Char('0'))}, {"data2", "1"}, {"data3", ""}});
        c.entities[ENTITY_EMAIL] << make({{"data1", QStringLiteral("user%1@example.com").arg(i)}, {"data2", "1"}, {"data3", ""}})
                                 << make({{"data1", QStringLiteral("work%1@example.org").arg(i)}, {"data2", "2"}, {"data3", ""}});
        Entity postal = make({{"data2", "1"}, {"data3", ""}, {"data4", QStringLiteral("%1 Main Street").arg(i)},
                              {"data7", "Springfield"}, {"data8", "IL"}, {"data9", "62701"}, {"data10", "USA"}, {"data11", "US"}});
        // As with the name, the postal entity's data1 is derived from its parts by
        // formatPostalAddress, so it must be inserted after those parts.
        postal.values.insert("data1", formatPostalAddress(postal));
        c.entities[ENTITY_POSTAL] << postal;
        if (i % 10 == 0)
            c.entities[ENTITY_PHOTO] << make({{"data15", photo}, {"data4", photoHash(photo)}});
        if (i % 4 == 0)
            c.entities[ENTITY_NOTE] << make({{"data1", QStringLiteral("Met at conference %1").arg(i % 50)}});
        contacts << c;
    }
    return contacts;
}

// Imports every contact inside one transaction and returns the elapsed seconds. *merges counts the
// imports that importContact reported as merged.
double mergeAll(LocalDb &db, const QList<Contact> &contacts, int *merges)
{
    QElapsedTimer t;
    t.start();
    // A single transaction around the whole loop keeps SQLite from committing once per contact, so
    // the figure is the import work alone.
    db.beginTransaction();
    *merges = 0;
    for (const Contact &c : contacts) {
        Contact out;
        bool merged = false;
        db.importContact(c, out, &merged);
        *merges += merged ? 1 : 0;
    }
    db.endTransaction(true);
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 50000;
    const QList<Contact> contacts = generate(count);
    QTemporaryDir dir;
    LocalDb db(dir.filePath("bench.db"), QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
    db.create();

    int merges = 0;
    const double first = mergeAll(db, contacts, &merges);
    std::printf("merge %d contacts into an empty database: %.3f s (%d merged)\n", count, first, merges);
    // The same list is imported a second time into the now-filled database; this measures the path
    // where contacts are looked up and compared against stored ones.
    const double second = mergeAll(db, contacts, &merges);
    std::printf("merge the same %d again:                  %.3f s (%d merged)\n", count, second, merges);

    QElapsedTimer t;
    t.start();
    const QList<Contact> all = db.contacts(0, QString());
    std::printf("list all (%lld contacts with entities):      %.3f s\n", qlonglong(all.size()), t.nsecsElapsed() / 1e9);
    t.restart();
    // Times a search for one keyword against the full listing above.
    const QList<Contact> found = db.contacts(0, QStringLiteral("First1234"));
    std::printf("keyword search (%lld found):                  %.3f s\n", qlonglong(found.size()), t.nsecsElapsed() / 1e9);

    // SQLite's explain query plan prints how the name lookup used by the import is executed, for
    // example whether it uses an index or scans the contact table.
    Sqlite3Sql plan("explain query plan select _id,src_id from contact where full_name = ? collate nocase limit 1");
    plan.addTextParam(QStringLiteral("First1 Last1"));
    Sqlite3Cursor c = db.db.queryThrow(plan);
    while (c.moveNext())
        std::printf("name lookup plan: %s\n", qPrintable(c.getText(QStringLiteral("detail"))));

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives MiB.
    std::printf("peak memory: %.1f MiB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
