#include "ContactFileFormat.h"
#include "ExportFixtures.h"
#include "ExportToFileThread.h"
#include "FullDisk.h"
#include "OrdinaryUser.h"
#include "RecordingForm.h"

#include <QCoreApplication>
#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>

using namespace pim;

class TestExportThread : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void exportsEveryFormat_data();
    void exportsEveryFormat();
    void htmlPageInAFolderOfTheChosenName();
    void emptyListWritesHeaderAndFooter();
    void unknownFormat_data();
    void unknownFormat();
    void fileThatCannotBeOpened();
    void failingWriteLeavesNoFile();
    void failedWriteKeepsTheEarlierFile_data();
    void failedWriteKeepsTheEarlierFile();
    void failedPageKeepsTheEarlierPhotos_data();
    void failedPageKeepsTheEarlierPhotos();
    void photosThroughALinkToAnotherDisk_data();
    void photosThroughALinkToAnotherDisk();
    void folderClosedToNewFiles_data();
    void folderClosedToNewFiles();
    void leftoversOfAKilledExportGo();
    void pageChosenInsideItsFolder_data();
    void pageChosenInsideItsFolder();
    void newPageWhereNoFolderCanBeMade_data();
    void newPageWhereNoFolderCanBeMade();
    void cancelBeforeTheFirstContact();
    void cancelAfterSomeContacts();

private:
    void run(const QList<Contact> &contacts, int format, const QString &path);
    QStringList entries() const;

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<RecordingForm> form;
};

namespace {

QList<Contact> someContacts(int n)
{
    QList<Contact> list;
    for (int i = 0; i < n; ++i) {
        Contact c = namedContact(i + 1, QStringLiteral("First%1").arg(i), QStringLiteral("Last%1").arg(i));
        c.entities[ENTITY_PHONE] << entity({{"data1", QStringLiteral("555 %1").arg(i)}, {"data2", 2}});
        c.entities[ENTITY_NOTE] << entity({{"data1", QString(200, QLatin1Char('n'))}});
        list << c;
    }
    return list;
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file below folder (hidden ones too, and through links to folders) with its bytes, by path
// relative to folder; folders end with "/".
QMap<QString, QByteArray> tree(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(folder).relativeFilePath(path);
        if (it.fileInfo().isDir())
            files.insert(name + QLatin1Char('/'), QByteArray());
        else
            files.insert(name, contents(path));
    }
    return files;
}

QList<Contact> withPhotos(const QList<qint64> &ids, const QColor &colour)
{
    QList<Contact> list;
    for (qint64 id : ids) {
        Contact c = namedContact(id, QStringLiteral("Photo%1").arg(id), QStringLiteral("Person"));
        c.entities[ENTITY_PHOTO] << entity({{"data15", imageBytes("PNG", colour)}});
        list << c;
    }
    return list;
}

// Files of the user's own below a page's folder (names relative to it), which no export may take
// away; each holds "the user's own".
bool putOwnFiles(const QString &folder, const QStringList &names)
{
    for (const QString &name : names) {
        QFile file(QDir(folder).filePath(name));
        if (!QDir().mkpath(QFileInfo(file).path()) || !file.open(QIODevice::WriteOnly) || file.write("the user's own") <= 0)
            return false;
    }
    return true;
}

// Runs the thread's work in the calling thread, so that the form's slots are called directly
// and a test can cancel between two contacts at a point of its choosing.
class InlineExport : public ExportToFileThread
{
public:
    using ExportToFileThread::ExportToFileThread;
    using ExportToFileThread::run;
};

// Cancels as the user would once the given contact has been reported.
class CancellingForm : public RecordingForm
{
    Q_OBJECT
public:
    explicit CancellingForm(int after) : after(after) {}

private slots:
    void updateProgress(QString, int, QString progressText)
    {
        progressTexts << progressText;
        if (progressTexts.size() == after)
            rejected = true;
    }

private:
    int after;
};

} // namespace

void TestExportThread::init()
{
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
    form.reset(new RecordingForm);
}

void TestExportThread::cleanup()
{
    form.reset();
    dir.reset();
}

void TestExportThread::run(const QList<Contact> &contacts, int format, const QString &path)
{
    ExportToFileThread thread(contacts, format, path, form.get());
    thread.start();
    QVERIFY(thread.wait(30000));
    QCoreApplication::sendPostedEvents();
}

QStringList TestExportThread::entries() const
{
    return QDir(dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

void TestExportThread::exportsEveryFormat_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("vCard") << int(FORMAT_VCARD) << "out.vcf" << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN;");
    QTest::newRow("CSV") << int(FORMAT_CSV) << "out.csv" << QByteArray("First Name,Last Name,Tel:Mobile,Notes\nFirst0,");
    QTest::newRow("text") << int(FORMAT_TXT) << "out.txt" << QByteArray("First Name" + QByteArray(15, ' ') + "Last Name");
}

void TestExportThread::exportsEveryFormat()
{
    QFETCH(int, format);
    QFETCH(QString, name);
    QFETCH(QByteArray, start);
    const QString path = dir->filePath(name);
    run(someContacts(3), format, path);
    QCOMPARE(form->errors, QStringList());
    QCOMPARE(form->successes, QStringList{QStringLiteral("Successfully exported 3 contacts to File.")});
    QCOMPARE(form->progressTexts, (QStringList{"Contacts:1/3", "Contacts:2/3", "Contacts:3/3"}));
    QCOMPARE(form->percents, (QList<int>{33, 66, 100}));
    const QByteArray bytes = contents(path);
    QVERIFY2(bytes.startsWith(start), bytes.left(80).constData());
    QVERIFY(bytes.contains("Last2"));
    QCOMPARE(entries(), QStringList{name});
}

void TestExportThread::htmlPageInAFolderOfTheChosenName()
{
    const QString chosen = dir->filePath(QStringLiteral("out/list.doc"));
    run(someContacts(2), FORMAT_HTML, chosen);
    QCOMPARE(form->errors, QStringList());
    QCOMPARE(form->successes.size(), 1);
    QVERIFY(QFileInfo(chosen).isDir());
    QCOMPARE(QDir(chosen).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{"list.doc", "photos"}));
    const QByteArray page = contents(chosen + QStringLiteral("/list.doc"));
    QVERIFY(page.startsWith("<!DOCTYPE html"));
    QVERIFY(page.endsWith("</body></html>"));
    QVERIFY(page.contains("First1 Last1"));
    QVERIFY(QFile::exists(chosen + QStringLiteral("/photos/contact.png")));
}

void TestExportThread::emptyListWritesHeaderAndFooter()
{
    const QString path = dir->filePath(QStringLiteral("empty.csv"));
    run({}, FORMAT_CSV, path);
    QCOMPARE(form->successes, QStringList{QStringLiteral("Successfully exported 0 contacts to File.")});
    QCOMPARE(form->progressTexts, QStringList());
    QCOMPARE(contents(path), QByteArray("\n"));
}

void TestExportThread::unknownFormat_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("0") << 0;
    QTest::newRow("5") << 5;
}

void TestExportThread::unknownFormat()
{
    QFETCH(int, format);
    run(someContacts(2), format, dir->filePath(QStringLiteral("x/out.vcf")));
    QCOMPARE(form->errors, QStringList{QString()});
    QCOMPARE(form->successes, QStringList());
    QCOMPARE(entries(), QStringList());
}

void TestExportThread::fileThatCannotBeOpened()
{
    const QString path = dir->filePath(QStringLiteral("missing/out.vcf"));
    run(someContacts(2), FORMAT_VCARD, path);
    QCOMPARE(form->successes, QStringList());
    QCOMPARE(form->errors.size(), 1);
    QVERIFY(!form->errors.first().isEmpty());
    QCOMPARE(entries(), QStringList());
}

// A write that fails half-way (here: the file-size limit, as a full disk would) is reported with
// the system's reason, and neither the partial file nor its temporary copy stays.
void TestExportThread::failingWriteLeavesNoFile()
{
    const QString path = dir->filePath(QStringLiteral("big.vcf"));
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 8192;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    run(someContacts(200), FORMAT_VCARD, path);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(form->successes, QStringList());
    QCOMPARE(form->errors.size(), 1);
    QVERIFY(!form->errors.first().isEmpty());
    QCOMPARE(entries(), QStringList());
}

// Whatever fails (the one write of a small file, a write half-way through a large one, the limit
// on a file's size) and whatever was there (an earlier export, nothing): no success is reported,
// the error names the file and the system's reason, and the disk holds exactly what it held.
void TestExportThread::failedWriteKeepsTheEarlierFile_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("contacts");
    QTest::addColumn<bool>("earlier"); // an earlier export of that name is there
    QTest::addColumn<int>("room");     // bytes left on the disk; -1: a file-size limit of 8 KiB instead
    QTest::addColumn<QString>("named"); // the file the error names, below the chosen path
    QTest::addColumn<QString>("reason");
    const QString full = QStringLiteral("No space left on device");
    const QString large = QStringLiteral("File too large");
    QTest::newRow("vCard over a file, disk full") << int(FORMAT_VCARD) << 3 << true << 0 << "" << full;
    QTest::newRow("CSV over a file, disk full") << int(FORMAT_CSV) << 3 << true << 0 << "" << full;
    QTest::newRow("text over a file, disk full") << int(FORMAT_TXT) << 3 << true << 0 << "" << full;
    QTest::newRow("HTML over a page, disk full") << int(FORMAT_HTML) << 3 << true << 0 << "/photos/contact.png" << full;
    QTest::newRow("vCard new file, disk full") << int(FORMAT_VCARD) << 3 << false << 0 << "" << full;
    QTest::newRow("HTML new page, disk full") << int(FORMAT_HTML) << 3 << false << 0 << "/photos/contact.png" << full;
    QTest::newRow("vCard over a file, disk fills") << int(FORMAT_VCARD) << 400 << true << 8192 << "" << full;
    QTest::newRow("CSV new file, disk fills") << int(FORMAT_CSV) << 400 << false << 8192 << "" << full;
    QTest::newRow("HTML over a page, disk fills") << int(FORMAT_HTML) << 400 << true << 8192 << "/out" << full;
    QTest::newRow("vCard over a file, size limit") << int(FORMAT_VCARD) << 400 << true << -1 << "" << large;
    QTest::newRow("text new file, size limit") << int(FORMAT_TXT) << 400 << false << -1 << "" << large;
}

void TestExportThread::failedWriteKeepsTheEarlierFile()
{
    QFETCH(int, format);
    QFETCH(int, contacts);
    QFETCH(bool, earlier);
    QFETCH(int, room);
    QFETCH(QString, named);
    QFETCH(QString, reason);
    FullDisk disk(dir->filePath(QStringLiteral("disk")));
    REQUIRE_FULL_DISK(disk);
    const QString path = disk.path() + QStringLiteral("/out");
    if (earlier) {
        // an earlier export of the same kind, page and placeholder included
        run(someContacts(2), format, path);
        QCOMPARE(form->successes.size(), 1);
        form.reset(new RecordingForm);
    }
    const QMap<QString, QByteArray> before = tree(disk.path());
    QVERIFY(disk.fill(room < 0 ? 0 : room));
    if (room < 0) {
        QVERIFY(QFile::remove(disk.path() + QStringLiteral("/filler")));
        FileSizeLimit limit(8192);
        run(someContacts(contacts), format, path);
    } else {
        run(someContacts(contacts), format, path);
        QVERIFY(QFile::remove(disk.path() + QStringLiteral("/filler")));
    }
    QCOMPARE(form->successes, QStringList());
    QCOMPARE(form->errors.size(), 1);
    const QString error = form->errors.first();
    QVERIFY2(error.contains(QDir::toNativeSeparators(path + named) + QLatin1Char(' ')) && error.contains(reason),
             qPrintable(error));
    QCOMPARE(tree(disk.path()), before);
}

// A page whose export fails (at a photo, or at the page once its photos are written) leaves the
// earlier page with the earlier photos; the next export that succeeds replaces both. Other files
// in "photos" stay through all of it.
void TestExportThread::failedPageKeepsTheEarlierPhotos_data()
{
    QTest::addColumn<int>("room");
    QTest::addColumn<QString>("named");
    QTest::newRow("no room for the placeholder") << 0 << "photos/contact.png";
    QTest::newRow("room for two photos") << 8192 << "photos/2.jpg";
    QTest::newRow("room for the photos, not the page") << 16384 << "out";
}

void TestExportThread::failedPageKeepsTheEarlierPhotos()
{
    QFETCH(int, room);
    QFETCH(QString, named);
    FullDisk disk(dir->filePath(QStringLiteral("disk")));
    REQUIRE_FULL_DISK(disk);
    const QString path = disk.path() + QStringLiteral("/out");
    QVERIFY(putOwnFiles(path, {"photos/holiday.jpg", "photos/album/1.jpg"}));
    run(withPhotos({1, 2, 3}, Qt::red), FORMAT_HTML, path);
    QCOMPARE(form->successes.size(), 1);
    const QMap<QString, QByteArray> before = tree(path);
    QCOMPARE(before.keys(), (QStringList{"out", "photos/", "photos/1.jpg", "photos/2.jpg", "photos/3.jpg",
                                         "photos/album/", "photos/album/1.jpg", "photos/contact.png",
                                         "photos/holiday.jpg"}));
    QCOMPARE(before.value("photos/holiday.jpg"), QByteArray("the user's own"));

    form.reset(new RecordingForm);
    QVERIFY(disk.fill(room));
    QList<Contact> next = withPhotos({1, 2, 3}, Qt::blue);
    for (int i = 0; i < 40; ++i)
        next << namedContact(100 + i, QStringLiteral("Name%1").arg(i), QString(100, QLatin1Char('x')));
    run(next, FORMAT_HTML, path);
    QCOMPARE(form->successes, QStringList());
    QCOMPARE(form->errors.size(), 1);
    QVERIFY2(form->errors.first().contains(QDir::toNativeSeparators(QDir(path).filePath(named)) + QLatin1Char(' ')),
             qPrintable(form->errors.first()));
    QCOMPARE(tree(path), before);

    QVERIFY(QFile::remove(disk.path() + QStringLiteral("/filler")));
    form.reset(new RecordingForm);
    run(next, FORMAT_HTML, path);
    QCOMPARE(form->errors, QStringList());
    const QMap<QString, QByteArray> after = tree(path);
    QCOMPARE(after.keys(), before.keys());
    QVERIFY(after.value("photos/1.jpg") != before.value("photos/1.jpg"));
    QCOMPARE(after.value("photos/holiday.jpg"), QByteArray("the user's own"));
    QCOMPARE(after.value("photos/album/1.jpg"), QByteArray("the user's own"));
    QVERIFY(after.value("out").contains("Name39"));
}

// A page whose folder "photos", or whose own folder, is a link to a folder on another disk: the
// photos are written through the link, the earlier ones replaced and the user's own kept, and
// nothing of the export stays behind on either disk.
void TestExportThread::photosThroughALinkToAnotherDisk_data()
{
    QTest::addColumn<QString>("linked"); // the folder that is a link, below the temporary folder
    QTest::newRow("photos") << "out/photos";
    QTest::newRow("page folder") << "out";
}

void TestExportThread::photosThroughALinkToAnotherDisk()
{
    QFETCH(QString, linked);
    FullDisk disk(dir->filePath(QStringLiteral("disk")), 4096);
    REQUIRE_FULL_DISK(disk);
    const QString path = dir->filePath(QStringLiteral("out"));
    const QString other = disk.path() + QStringLiteral("/linked");
    QVERIFY(QDir().mkpath(QFileInfo(dir->filePath(linked)).path()));
    QVERIFY(QDir().mkpath(other));
    QVERIFY(QFile::link(other, dir->filePath(linked)));
    QVERIFY(putOwnFiles(path, {"photos/holiday.jpg"}));

    run(withPhotos({1, 2}, Qt::red), FORMAT_HTML, path);
    QCOMPARE(form->errors, QStringList());
    const QMap<QString, QByteArray> before = tree(path);
    form.reset(new RecordingForm);
    run(withPhotos({1, 2}, Qt::blue), FORMAT_HTML, path);
    QCOMPARE(form->errors, QStringList());
    QCOMPARE(form->successes.size(), 1);
    const QMap<QString, QByteArray> after = tree(path);
    QCOMPARE(after.keys(), (QStringList{"out", "photos/", "photos/1.jpg", "photos/2.jpg", "photos/contact.png",
                                        "photos/holiday.jpg"}));
    QVERIFY(after.value("photos/1.jpg") != before.value("photos/1.jpg"));
    QCOMPARE(after.value("photos/holiday.jpg"), QByteArray("the user's own"));
    // the other disk holds the linked folder and nothing hidden beside it
    QCOMPARE(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"linked"});
}

// A shared folder whose file the user may write but which takes no new file: no temporary file
// can be made beside the target, so the target is written in place, the page's photos too where
// "photos" takes no new file either. A write that fails there is still an error, never a success.
void TestExportThread::folderClosedToNewFiles_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("photosClosed");   // the page's "photos" takes no new file either
    QTest::addColumn<QList<qint64>>("photos"); // the next export's contacts (the earlier one had 1 and 2)
    QTest::addColumn<int>("limit");           // a file-size limit in bytes for the next export; 0: none
    QTest::addColumn<QString>("named");       // the file the error names, below the chosen path; "": success
    QTest::addColumn<QString>("reason");
    const QList<qint64> same{1, 2};
    QList<qint64> many;
    QList<qint64> repeated; // many contacts, with only the photos there were
    for (int i = 1; i <= 100; ++i) {
        many << i;
        repeated << 1 + i % 2;
    }
    QTest::newRow("vCard") << int(FORMAT_VCARD) << false << same << 0 << "" << "";
    QTest::newRow("CSV") << int(FORMAT_CSV) << false << same << 0 << "" << "";
    QTest::newRow("text") << int(FORMAT_TXT) << false << same << 0 << "" << "";
    QTest::newRow("HTML, photos open") << int(FORMAT_HTML) << false << QList<qint64>{1, 2, 3} << 0 << "" << "";
    QTest::newRow("HTML, photos closed") << int(FORMAT_HTML) << true << same << 0 << "" << "";
    QTest::newRow("HTML, a new photo in closed photos") << int(FORMAT_HTML) << true << QList<qint64>{1, 2, 3} << 0
                                                        << "/photos/3.jpg" << "Permission denied";
    QTest::newRow("vCard, size limit") << int(FORMAT_VCARD) << false << many << 8192 << "" << "File too large";
    QTest::newRow("HTML, size limit") << int(FORMAT_HTML) << true << repeated << 8192 << "/out" << "File too large";
}

void TestExportThread::folderClosedToNewFiles()
{
    QFETCH(int, format);
    QFETCH(bool, photosClosed);
    QFETCH(QList<qint64>, photos);
    QFETCH(int, limit);
    QFETCH(QString, named);
    QFETCH(QString, reason);
    const QString path = dir->filePath(QStringLiteral("shared/out"));
    QVERIFY(QDir().mkpath(dir->filePath(QStringLiteral("shared"))));
    run(withPhotos({1, 2}, Qt::red), format, path);
    QCOMPARE(form->successes.size(), 1);
    form.reset(new RecordingForm);

    // Every file writable by all, the folder of the file (for a page: the page's folder) closed.
    const QString closed = format == FORMAT_HTML ? path : dir->filePath(QStringLiteral("shared"));
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
    const auto shut = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
    const QMap<QString, QByteArray> before = tree(dir->path());
    for (const QString &name : before.keys()) {
        const bool folder = name.endsWith(QLatin1Char('/'));
        QVERIFY(QFile::setPermissions(dir->filePath(name), folder ? open | QFile::WriteOther
                                                                  : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther));
    }
    QVERIFY(QFile::setPermissions(dir->path(), open));
    QVERIFY(QFile::setPermissions(closed, shut));
    if (photosClosed)
        QVERIFY(QFile::setPermissions(path + QStringLiteral("/photos"), shut));
    {
        OrdinaryUser user;
        QVERIFY2(user.error().isEmpty(), qPrintable(user.error()));
        std::unique_ptr<FileSizeLimit> sizeLimit;
        if (limit > 0)
            sizeLimit = std::make_unique<FileSizeLimit>(limit);
        run(withPhotos(photos, Qt::blue) << namedContact(900, QStringLiteral("Added"), QStringLiteral("Later")), format,
            path);
    }

    const QMap<QString, QByteArray> after = tree(dir->path());
    QStringList expected = before.keys();
    if (reason.isEmpty()) {
        QCOMPARE(form->errors, QStringList());
        QCOMPARE(form->successes.size(), 1);
        const QString written = format == FORMAT_HTML ? QStringLiteral("shared/out/out") : QStringLiteral("shared/out");
        QVERIFY(after.value(written).contains("Added"));
        if (format == FORMAT_HTML) {
            QVERIFY(after.value("shared/out/photos/1.jpg") != before.value("shared/out/photos/1.jpg"));
            for (qint64 id : photos)
                expected << QStringLiteral("shared/out/photos/%1.jpg").arg(id);
            expected.removeDuplicates();
            expected.sort();
        }
        QCOMPARE(after.keys(), expected);
        return;
    }
    QCOMPARE(after.keys(), expected);
    // written in place, the file may be left incomplete; what counts is that it is not called a success
    QCOMPARE(form->successes, QStringList());
    QCOMPARE(form->errors.size(), 1);
    const QString error = form->errors.first();
    QVERIFY2(error.contains(QDir::toNativeSeparators(path + named) + QLatin1Char(' ')) && error.contains(reason),
             qPrintable(error));
}

// An export killed while it places its photos leaves its hidden folder, with the earlier photos it
// had put aside, in "photos". The next export of the page removes it, but never the folder of an
// export that another program runs on the same page at that moment, nor a file of the user's
// (a hidden folder of the user's named as the export names its own included).
void TestExportThread::leftoversOfAKilledExportGo()
{
    const QString path = dir->filePath(QStringLiteral("out"));
    QVERIFY(putOwnFiles(path, {"photos/holiday.jpg", "photos/.photos-mine01/1.jpg"}));
    run(withPhotos({1, 2, 3}, Qt::red), FORMAT_HTML, path);
    QCOMPARE(form->successes.size(), 1);
    const QMap<QString, QByteArray> before = tree(path);
    // what another program's export has below the page that this one did not
    const auto added = [&](const QMap<QString, QByteArray> &earlier) {
        QStringList names;
        for (const QString &name : tree(path).keys()) {
            if (!earlier.contains(name))
                names << name;
        }
        return names;
    };

    QProcess killed;
    killed.start(QStringLiteral(PAGE_EXPORT_CHILD), {QStringLiteral("kill"), path});
    QVERIFY(killed.waitForFinished(30000));
    QCOMPARE(killed.exitStatus(), QProcess::CrashExit);
    const QStringList leftover = added(before);
    QVERIFY2(leftover.filter(QRegularExpression(QStringLiteral("^photos/\\.[^/]+/earlier/1\\.jpg$"))).size() == 1,
             qPrintable(leftover.join(QLatin1Char(' '))));
    const QMap<QString, QByteArray> afterKill = tree(path);

    QProcess running;
    running.start(QStringLiteral(PAGE_EXPORT_CHILD), {QStringLiteral("hold"), path});
    QVERIFY(running.waitForReadyRead(30000));
    QCOMPARE(running.readAll(), QByteArray("ready\n"));
    const QStringList held = added(afterKill);
    QVERIFY2(held.filter(QStringLiteral("/photos/1.jpg")).size() == 1, qPrintable(held.join(QLatin1Char(' '))));

    form.reset(new RecordingForm);
    run(withPhotos({1, 2, 3}, Qt::blue), FORMAT_HTML, path);
    QCOMPARE(form->errors, QStringList());
    QCOMPARE(added(before), held);
    const QMap<QString, QByteArray> after = tree(path);
    QVERIFY(after.value("photos/1.jpg") != before.value("photos/1.jpg"));
    QCOMPARE(after.value("photos/holiday.jpg"), QByteArray("the user's own"));
    QCOMPARE(after.value("photos/.photos-mine01/1.jpg"), QByteArray("the user's own"));

    // the other program's export ends as it should, and takes its folder with it
    running.closeWriteChannel();
    QVERIFY(running.waitForFinished(30000));
    QCOMPARE(running.exitStatus(), QProcess::NormalExit);
    QCOMPARE(running.exitCode(), 0);
    QCOMPARE(tree(path).keys(), before.keys());
}

// A page goes into a folder of the chosen name, so the file dialog enters that folder when the
// user types the name of an earlier page again, and the user picks the page there: that export
// is replaced in its folder. Any other file chosen is in the way of the folder: refused before
// anything is written, with the file named, and kept.
void TestExportThread::pageChosenInsideItsFolder_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("refused");
    QTest::newRow("the earlier page") << "out/out" << false;
    QTest::newRow("a file of the user's") << "notes.html" << true;
    QTest::newRow("another file in the page's folder") << "out/notes.html" << true;
}

void TestExportThread::pageChosenInsideItsFolder()
{
    QFETCH(QString, chosen);
    QFETCH(bool, refused);
    run(someContacts(2), FORMAT_HTML, dir->filePath(QStringLiteral("out")));
    QCOMPARE(form->successes.size(), 1);
    QVERIFY(putOwnFiles(dir->path(), {"notes.html", "out/notes.html"}));
    const QMap<QString, QByteArray> before = tree(dir->path());

    form.reset(new RecordingForm);
    run(someContacts(3), FORMAT_HTML, dir->filePath(chosen));
    const QMap<QString, QByteArray> after = tree(dir->path());
    if (refused) {
        QCOMPARE(form->successes, QStringList());
        QCOMPARE(form->errors.size(), 1);
        const QString error = form->errors.first();
        QVERIFY2(error.contains(QDir::toNativeSeparators(dir->filePath(chosen)) + QLatin1Char(' '))
                     && error.contains(QStringLiteral("in the way")),
                 qPrintable(error));
        QCOMPARE(after, before);
        return;
    }
    QCOMPARE(form->errors, QStringList());
    QCOMPARE(form->successes, QStringList{QStringLiteral("Successfully exported 3 contacts to File.")});
    QCOMPARE(after.keys(), before.keys());
    QVERIFY(after.value("out/out").contains("Last2"));
    QCOMPARE(after.value("out/notes.html"), QByteArray("the user's own"));
}

// A new page needs a folder of its own: where none may be made (a folder of another user's, a
// read-only disk), the error names that folder and the system's reason, not the photos that
// would have been the first to miss it; nothing is left behind.
void TestExportThread::newPageWhereNoFolderCanBeMade_data()
{
    QTest::addColumn<QString>("where"); // "closed": 0555, exported as user nobody; "read-only": a read-only disk
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("HTML, a folder of another user's") << "closed" << "new.html" << "Permission denied";
    QTest::newRow("Word, a folder of another user's") << "closed" << "new.doc" << "Permission denied";
    QTest::newRow("HTML, a read-only disk") << "read-only" << "new.html" << "Read-only file system";
}

void TestExportThread::newPageWhereNoFolderCanBeMade()
{
    QFETCH(QString, where);
    QFETCH(QString, name);
    QFETCH(QString, reason);
    const QString folder = dir->filePath(QStringLiteral("folder"));
    QVERIFY(QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                   | QFile::ReadOther | QFile::ExeOther));
    std::unique_ptr<FullDisk> disk;
    if (where == QLatin1String("read-only")) {
        disk = std::make_unique<FullDisk>(folder);
        REQUIRE_FULL_DISK(*disk);
        QVERIFY(disk->makeReadOnly());
    } else {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    }
    {
        std::unique_ptr<OrdinaryUser> user;
        if (where == QLatin1String("closed")) {
            user = std::make_unique<OrdinaryUser>();
            QVERIFY2(user->error().isEmpty(), qPrintable(user->error()));
        }
        run(withPhotos({1, 2}, Qt::red), FORMAT_HTML, folder + QLatin1Char('/') + name);
    }
    QCOMPARE(form->successes, QStringList());
    QCOMPARE(form->errors, QStringList{QStringLiteral("The folder %1 could not be made: %2")
                                           .arg(QDir::toNativeSeparators(folder + QLatin1Char('/') + name), reason)});
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TestExportThread::cancelBeforeTheFirstContact()
{
    // An existing file of the chosen name is not touched by an export that does not finish.
    const QString path = dir->filePath(QStringLiteral("old.vcf"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("previous export");
    }
    form->rejected = true;
    run(someContacts(3), FORMAT_VCARD, path);
    QCOMPARE(form->successes, QStringList());
    QCOMPARE(form->errors, QStringList());
    QCOMPARE(form->progressTexts, QStringList());
    QCOMPARE(contents(path), QByteArray("previous export"));
    QCOMPARE(entries(), QStringList{"old.vcf"});
}

void TestExportThread::cancelAfterSomeContacts()
{
    const QString path = dir->filePath(QStringLiteral("out.csv"));
    CancellingForm cancelling(2);
    InlineExport thread(someContacts(5), FORMAT_CSV, path, &cancelling);
    thread.run();
    QCOMPARE(cancelling.progressTexts, (QStringList{"Contacts:1/5", "Contacts:2/5"}));
    QCOMPARE(cancelling.successes, QStringList());
    QCOMPARE(cancelling.errors, QStringList());
    QCOMPARE(entries(), QStringList());
}

QObject *newTestExportThread()
{
    return new TestExportThread;
}

#include "TestExportThread.moc"
