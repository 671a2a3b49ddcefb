/*
 * Tests ImportContactsToLocalThread, which imports a vCard or CSV file into a LocalDb and reports
 * to a form. Each test function gets a new database file in a fresh temporary directory from
 * init(). run() starts the worker, waits for it and delivers its queued reports, so that the
 * RecordingForm's successes, errors, percents and progress texts are complete before anything is
 * checked. dump() turns the whole database into sorted text, so the tests can compare it with
 * ".expected" files or with its state before a cancelled or failed import, which must be rolled
 * back. The cases cover sample files, events exported by the program's own exporters and imported
 * again, merging of duplicates, progress per record, cancelling, a failure refused by the
 * database, unreadable files and an unknown format.
 */
#include "CSVExport.h"
#include "ContactFileFormat.h"
#include "EntityLabels.h"
#include "ImportContactsToLocalThread.h"
#include "LocalDb.h"
#include "RecordingForm.h"
#include "VCardExport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <memory>

using namespace pim;

class TestImportThread : public QObject
{
    Q_OBJECT

private slots:
    // Makes a new, created database and a new form for every test function and data row, so counts
    // and reports never carry over.
    void init();
    void cleanup();
    void importFile_data();
    void importFile();
    void eventsThroughOwnExport_data();
    void eventsThroughOwnExport();
    void duplicatesMergeAndAreCounted();
    void progressPerRecord_data();
    void progressPerRecord();
    void cancelLeavesDatabaseUnchanged();
    void cancelAfterSomeRecordsRollsBack();
    void failureInTheMiddleRollsBack();
    void fileErrors_data();
    void fileErrors();
    void unknownFormat();

private:
    // Runs one import to its end on the shared database and form; the wait allows up to 60
    // seconds.
    void run(const QString &path, int format);
    QString dump();
    void storeContact(const QString &first, const QString &last);

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<LocalDb> db;
    std::unique_ptr<RecordingForm> form;
};

namespace {

// Backslashes are doubled first, so the backslashes that the newline and carriage-return escapes
// add are not doubled again: a, backslash, b, newline, c becomes a\\b\nc.
QString escaped(QString text)
{
    return text.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"));
}

// TEST_DATA_DIR is a string literal given at build time; the name is appended after a '/'.
QString dataPath(const QString &name)
{
    return QStringLiteral(TEST_DATA_DIR "/") + name;
}

} // namespace

void TestImportThread::init()
{
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
    db.reset(new LocalDb(dir->filePath(QStringLiteral("contacts.db")),
                         QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule)));
    db->create();
    form.reset(new RecordingForm);
}

void TestImportThread::cleanup()
{
    form.reset();
    db.reset();
    dir.reset();
}

void TestImportThread::run(const QString &path, int format)
{
    ImportContactsToLocalThread thread(path, format, db.get(), form.get());
    thread.start();
    QVERIFY(thread.wait(60000));
    // deliver the reports that the worker queued for the form
    QCoreApplication::sendPostedEvents();
}

// Every stored contact by full name, each entity with its non-empty values; photos by digest.
QString TestImportThread::dump()
{
    // Contacts are sorted by full name and then by id, so contacts with the same name keep a fixed
    // order between runs.
    QStringList lines;
    QList<Contact> all = db->contacts(0, QString());
    std::sort(all.begin(), all.end(), [](const Contact &a, const Contact &b) {
        return a.fullName == b.fullName ? a._id < b._id : a.fullName < b.fullName;
    });
    for (const Contact &listed : all) {
        // The full record of each contact is loaded by id before its entities are written out.
        const Contact c = db->contact(listed._id);
        lines << QStringLiteral("contact ") + c.fullName;
        for (auto it = c.entities.cbegin(); it != c.entities.cend(); ++it) {
            for (const Entity &e : it.value()) {
                QStringList values;
                for (int i = 1; i <= 15; ++i) {
                    const QString key = QStringLiteral("data%1").arg(i);
                    const QVariant v = e.values.value(key);
                    // data15 holds the photo bytes, which are written as an MD5 hex digest so the
                    // text stays short.
                    QString text = i == 15 ? QString::fromLatin1(QCryptographicHash::hash(v.toByteArray(), QCryptographicHash::Md5).toHex())
                                           : valueText(v);
                    // MD5 of zero bytes is still a non-empty digest, so an empty photo value is
                    // cleared here to keep it out of the line.
                    if (i == 15 && v.toByteArray().isEmpty())
                        text.clear();
                    if (!text.isEmpty())
                        values << key + QLatin1Char('=') + escaped(text);
                }
                // Each entity line is two spaces, the entity type and its non-empty values data1
                // to data15, in that order and separated by spaces.
                lines << QStringLiteral("  %1 ").arg(it.key()) + values.join(QLatin1Char(' '));
            }
        }
    }
    // The trailing newline matches the ".expected" text after its first line.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void TestImportThread::storeContact(const QString &first, const QString &last)
{
    // Seeds one contact the way an import would store it: formatFullName builds the full name from
    // data2 and data3, and that name is kept as data1 too. Whether it was merged is not checked.
    Contact c;
    Entity name;
    name.values.insert(QStringLiteral("data2"), first);
    name.values.insert(QStringLiteral("data3"), last);
    c.fullName = formatFullName(name);
    name.values.insert(QStringLiteral("data1"), c.fullName);
    c.entities[ENTITY_NAME] << name;
    Contact out;
    bool merged = false;
    db->importContact(c, out, &merged);
}

void TestImportThread::importFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("format");
    const QDir data(QStringLiteral(TEST_DATA_DIR));
    // Only files that have a matching ".expected" file become rows, and the extension decides the
    // format.
    for (const QString &name : data.entryList({QStringLiteral("*.vcf"), QStringLiteral("*.csv")}, QDir::Files)) {
        if (QFile::exists(data.filePath(name + QStringLiteral(".expected"))))
            QTest::newRow(qPrintable(name)) << name << (name.endsWith(QLatin1String(".vcf")) ? int(FORMAT_VCARD) : int(FORMAT_CSV));
    }
}

// Each file of the data folder is imported into an empty database and compared field by field
// with its ".expected" file, whose first line is the success message.
void TestImportThread::importFile()
{
    // The first line of the ".expected" file is the success message; the rest must equal dump()
    // exactly.
    QFETCH(QString, file);
    QFETCH(int, format);
    run(dataPath(file), format);
    QFile expectedFile(dataPath(file + QStringLiteral(".expected")));
    QVERIFY(expectedFile.open(QIODevice::ReadOnly));
    const QString expected = QString::fromUtf8(expectedFile.readAll());
    const QString message = expected.section(QLatin1Char('\n'), 0, 0);
    const QString actual = dump();
    if (actual != expected.section(QLatin1Char('\n'), 1)) {
        qWarning().noquote() << form->successes << form->errors << "\n" << actual;
        // On a mismatch the reports and the actual dump are printed, and the texts are then
        // compared line by line, so the failure points at the first line that differs.
        QCOMPARE(actual.split(QLatin1Char('\n')), expected.section(QLatin1Char('\n'), 1).split(QLatin1Char('\n')));
    }
    QCOMPARE(form->errors, QStringList());
    QCOMPARE(form->successes, QStringList{message});
}

void TestImportThread::eventsThroughOwnExport_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QStringList>("events"); // data1 as stored, then the type code
    const QList<QPair<const char *, QStringList>> stored = {
        {"birthday without year", {"--05-17", "3"}},
        {"words", {"May 2nd", "1", "around Easter", "0"}},
        {"dates", {"1980-05-17T00:00:00", "3", "2001-02-03T10:30:00", "1", "1950-01-01T00:00:00", "0"}},
        {"date and text", {"1980-05-17T00:00:00", "3", "--12-24", "0"}},
    };
    for (const auto &row : stored) {
        QTest::addRow("vCard, %s", row.first) << int(FORMAT_VCARD) << row.second;
        QTest::addRow("CSV, %s", row.first) << int(FORMAT_CSV) << row.second;
    }
}

// An event as a local database holds it, written by our own exporter and imported again, comes
// back with the same text and type code, whether its text is a date or not.
void TestImportThread::eventsThroughOwnExport()
{
    QFETCH(int, format);
    QFETCH(QStringList, events);
    // A separate source database holds the contact, so the exporter works on the contact as a
    // database stores and returns it.
    LocalDb source(dir->filePath(QStringLiteral("source.db")),
                   QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
    source.create();
    Contact ann;
    Entity name;
    name.values.insert(QStringLiteral("data2"), QStringLiteral("Ann"));
    name.values.insert(QStringLiteral("data1"), QStringLiteral("Ann"));
    ann.fullName = QStringLiteral("Ann");
    ann.entities[ENTITY_NAME] << name;
    // Pairs are read two at a time; an odd last element would be skipped.
    for (int i = 0; i + 1 < events.size(); i += 2) {
        Entity event;
        event.values.insert(QStringLiteral("data1"), events.at(i));
        event.values.insert(QStringLiteral("data2"), events.at(i + 1).toInt());
        ann.entities[ENTITY_EVENT] << event;
    }
    Contact out;
    bool merged = false;
    source.importContact(ann, out, &merged);
    const Contact stored = source.contact(source.findContactByName(QStringLiteral("Ann")));
    // Every event must be stored before export, or the round trip would compare against fewer
    // events.
    QCOMPARE(stored.entities.value(ENTITY_EVENT).size(), events.size() / 2);

    QTemporaryDir files;
    // The file lives in a folder of its own, removed at the end of this function.
    const QString path = files.filePath(format == FORMAT_CSV ? QStringLiteral("out.csv") : QStringLiteral("out.vcf"));
    {
        std::unique_ptr<AbsExport> exporter;
        if (format == FORMAT_CSV)
            exporter.reset(new CSVExport);
        else
            exporter.reset(new VCardExport);
        // The file is closed at the end of this block, so everything written is on disk before the
        // import reads it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // In this order: the header fixes the columns that the record fills.
        f.write(exporter->header({stored}));
        f.write(exporter->record(stored));
        f.write(exporter->footer());
    }
    run(path, format);
    QCOMPARE(form->errors, QStringList());
    const Contact back = db->contact(db->findContactByName(QStringLiteral("Ann")));
    auto eventTexts = [](const Contact &c) {
        QStringList texts;
        for (const Entity &e : c.entities.value(ENTITY_EVENT))
            // The CSV import writes no type code 0 ("Other"): an absent code is that code.
            texts << valueText(e.values.value(QStringLiteral("data1"))) + QLatin1Char('#')
                    + QString::number(e.values.value(QStringLiteral("data2")).toInt());
        // The texts are sorted because export and import need not keep the order of the events.
        texts.sort();
        return texts;
    };
    // Both sides go through eventTexts, so the events are compared as text plus code only.
    QCOMPARE(eventTexts(back), eventTexts(stored));
}

void TestImportThread::duplicatesMergeAndAreCounted()
{
    // Anna Berg exists already, so the first card merges into her; the second Bob Stone card
    // merges into the first, adding the e-mail.
    storeContact(QStringLiteral("Anna"), QStringLiteral("Berg"));
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("dup.vcf"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Four cards: the nameless one with only a phone is neither imported nor counted, which leaves
    // 1 new contact and 2 merges.
    f.write("BEGIN:VCARD\nVERSION:3.0\nN:Berg;Anna;;;\nTEL;TYPE=cell:111\nEND:VCARD\n"
            "BEGIN:VCARD\nVERSION:3.0\nN:Stone;Bob;;;\nEND:VCARD\n"
            "BEGIN:VCARD\nVERSION:3.0\nN:Stone;Bob;;;\nEMAIL:bob@example.com\nEND:VCARD\n"
            "BEGIN:VCARD\nVERSION:3.0\nTEL:999\nEND:VCARD\n");
    f.close();
    run(path, FORMAT_VCARD);
    QCOMPARE(form->successes, QStringList{"Successfully imported 1 contacts, with 2 repeated contacts merged."});
    // The database ends with Anna and Bob only.
    QCOMPARE(db->contacts(0, QString()).size(), 2);
    const Contact bob = db->contact(db->findContactByName(QStringLiteral("Bob Stone")));
    QCOMPARE(bob.entities.value(ENTITY_EMAIL).size(), 1);
    const Contact anna = db->contact(db->findContactByName(QStringLiteral("Anna Berg")));
    // The merged card's phone has to reach the existing contact.
    QCOMPARE(anna.entities.value(ENTITY_PHONE).value(0).values.value(QStringLiteral("data1")).toString(), QStringLiteral("111"));
}

void TestImportThread::progressPerRecord_data()
{
    QTest::addColumn<int>("records");
    QTest::newRow("10") << 10;
    QTest::newRow("100") << 100;
}

void TestImportThread::progressPerRecord()
{
    QFETCH(int, records);
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("many.csv"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The header line is not a record; only the data lines count toward progress.
    f.write("First Name,Last Name\n");
    for (int i = 1; i <= records; ++i)
        f.write(QStringLiteral("P%1,Q\n").arg(i).toUtf8());
    f.close();
    run(path, FORMAT_CSV);
    QCOMPARE(form->successes, QStringList{QStringLiteral("Successfully imported %1 contacts.").arg(records)});
    QList<int> expected;
    // One percent per record, integer division: 10 records give 10, 20, and so on up to 100, and
    // 100 records give 1 to 100.
    for (int i = 1; i <= records; ++i)
        expected << i * 100 / records;
    QCOMPARE(form->percents, expected);
    // The seventh progress text counts the record being processed out of the total, as in
    // "Contacts:7/10".
    QCOMPARE(form->progressTexts.value(6), QStringLiteral("Contacts:7/%1").arg(records));
}

void TestImportThread::cancelLeavesDatabaseUnchanged()
{
    // With Cancel already pressed the import must change nothing and report nothing, not even
    // progress.
    storeContact(QStringLiteral("Anna"), QStringLiteral("Berg"));
    const QString before = dump();
    form->rejected = true;
    run(dataPath(QStringLiteral("iphone-3.0.vcf")), FORMAT_VCARD);
    QCOMPARE(dump(), before);
    QCOMPARE(form->successes, QStringList());
    QCOMPARE(form->errors, QStringList());
    QVERIFY(form->progressTexts.isEmpty());
}

namespace {

// SQL function that presses the form's Cancel from inside the worker, at a known record.
void pressCancel(sqlite3_context *context, int, sqlite3_value **)
{
    // The user data is the form pointer passed to sqlite3_create_function; the function sets that
    // form's rejected flag.
    static_cast<ProgressForm *>(sqlite3_user_data(context))->rejected = true;
}

} // namespace

void TestImportThread::cancelAfterSomeRecordsRollsBack()
{
    storeContact(QStringLiteral("Anna"), QStringLiteral("Berg"));
    const QString before = dump();
    // The connection has to be open to get the handle. The function exists only on this
    // connection, so the trigger can call it only when the insert goes through this same
    // connection.
    db->ensureOpen();
    QCOMPARE(sqlite3_create_function(db->db.handle(), "press_cancel", 0, SQLITE_UTF8, form.get(), pressCancel,
                                     nullptr, nullptr),
             SQLITE_OK);
    // Two contacts are stored before the cancel is seen; they must go again.
    db->db.executeThrow(Sqlite3Sql("create trigger cancel_second after insert on contact "
                                   "when new.full_name = 'Bo Two' begin select press_cancel(); end"));
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("four.vcf"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    for (const char *name : {"One;Al", "Two;Bo", "Three;Cy", "Four;Di"})
        f.write(QByteArray("BEGIN:VCARD\nVERSION:3.0\nN:") + name + ";;;\nTEL:1\nEND:VCARD\n");
    f.close();
    run(path, FORMAT_VCARD);
    // Cancel is pressed while the second of four records is stored, so exactly 25 and 50 are
    // reported.
    QCOMPARE(form->percents, (QList<int>{25, 50}));
    QCOMPARE(form->successes, QStringList());
    QCOMPARE(form->errors, QStringList());
    // The two stored contacts are gone again, so the dump equals the state before the import.
    QCOMPARE(dump(), before);
}

void TestImportThread::failureInTheMiddleRollsBack()
{
    storeContact(QStringLiteral("Anna"), QStringLiteral("Berg"));
    const QString before = dump();
    // The database itself refuses the fifth contact.
    db->ensureOpen();
    db->db.executeThrow(Sqlite3Sql("create trigger refuse_fifth before insert on contact "
                                   "when new.full_name = 'Eve Fifth' begin select raise(abort, 'disk full'); end"));
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("five.vcf"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Six cards, of which the third merges into the existing Anna Berg; the fifth, "Eve Fifth", is
    // refused by the trigger.
    for (const char *name : {"One;Al", "Two;Bo", "Berg;Anna", "Four;Di", "Fifth;Eve", "Six;Flo"})
        f.write(QByteArray("BEGIN:VCARD\nVERSION:3.0\nN:") + name + ";;;\nTEL:1\nEND:VCARD\n");
    f.close();
    run(path, FORMAT_VCARD);
    QCOMPARE(form->successes, QStringList());
    QCOMPARE(form->errors.size(), 1);
    QVERIFY2(form->errors.at(0).contains(QLatin1String("disk full")), qPrintable(form->errors.at(0)));
    // Five records were processed, the refused one included, before the import stopped.
    QCOMPARE(form->percents.size(), 5);
    // The contacts stored before the refusal and the merge into Anna are undone as well.
    QCOMPARE(dump(), before);
}

void TestImportThread::fileErrors_data()
{
    // A null content means the file is never created, so the operating system's error text is
    // expected; any other content is written as UTF-8.
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing vcard") << QString() << int(FORMAT_VCARD) << "No such file or directory";
    QTest::newRow("missing csv") << QString() << int(FORMAT_CSV) << "No such file or directory";
    // A file the user picked that yields no card at all is not "0 contacts imported".
    QTest::newRow("not a vcard") << "just some text\n" << int(FORMAT_VCARD)
                                 << "No contact could be read from this file. It is not a vCard file, or it is damaged.";
    QTest::newRow("empty vcard") << "" << int(FORMAT_VCARD)
                                 << "No contact could be read from this file. It is not a vCard file, or it is damaged.";
    // The first card holds only an unknown property and the second nothing at all, so neither
    // yields a contact.
    QTest::newRow("cards without a contact") << "BEGIN:VCARD\nX-FOO:1\nEND:VCARD\nBEGIN:VCARD\nEND:VCARD\n"
                                             << int(FORMAT_VCARD)
                                             << "No contact could be read from this file. It is not a vCard file, or it is damaged.";
}

void TestImportThread::fileErrors()
{
    QFETCH(QString, content);
    QFETCH(int, format);
    QFETCH(QString, error);
    // An existing contact shows that a failed file leaves the database as it was.
    storeContact(QStringLiteral("Anna"), QStringLiteral("Berg"));
    const QString before = dump();
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("input"));
    if (!content.isNull()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content.toUtf8());
    }
    run(path, format);
    QCOMPARE(form->successes, QStringList());
    QCOMPARE(form->errors, QStringList{error});
    QCOMPARE(dump(), before);
}

void TestImportThread::unknownFormat()
{
    // FORMAT_TXT is not an import format: the thread reports one error with empty text and imports
    // nothing.
    run(dataPath(QStringLiteral("iphone-3.0.vcf")), FORMAT_TXT);
    QCOMPARE(form->errors, QStringList{QString()});
    QVERIFY(db->contacts(0, QString()).isEmpty());
}

#include "TestImportThread.moc"

// Lets a test runner create this test object, since the class is declared only in this source
// file.
QObject *newTestImportThread() { return new TestImportThread; }
