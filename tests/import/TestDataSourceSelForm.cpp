/*
 * Tests the dialog for picking a data source or an iTunes backup folder, and the reading of a
 * backup's device name from its Info.plist. Each dialog test first arms whenShown and then calls
 * the blocking select method. A polling timer waits inside the dialog's modal loop until the
 * dialog is the visible modal window, copies what the combo box and title show into member fields,
 * and then presses buttons or fires the link. init points XDG_DATA_HOME at a fresh temporary
 * folder so the backup root lies under it, and cleanup clears the static folder chooser. The
 * device-name tests feed XML and hand-built binary property lists, as well as links, folders,
 * oversized files and a pipe.
 */
#include "AppDataDir.h"
#include "BackupFixture.h"
#include "DataSourceSelForm.h"
#include "ModalAnswerer.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The source-selection dialog, driven as a user would: the answers run once the dialog shows.
class TestDataSourceSelForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void selectDataSource();
    void selectDataSourceWithoutEntries();
    void oneBackupIsPreselected();
    void severalBackupsMustBeChosen();
    void noBackupRoot();
    void pickedFolderWinsOverTheList();
    void deviceNameFromInfoPlist_data();
    void deviceNameFromInfoPlist();
    void infoPlistThatIsNoPlainFile_data();
    void infoPlistThatIsNoPlainFile();
    void infoPlistThatIsANamedPipe();

private:
    // Runs answer on the dialog as soon as it is the active modal window.
    void whenShown(std::function<void(DataSourceSelForm *)> answer);
    // The folder under the temporary home where the dialog looks for backups; it follows from the
    // XDG_DATA_HOME set in init.
    QString backupRoot() const;
    // A null infoPlist creates the folder alone, while an empty but non-null one writes an empty
    // Info.plist; the "missing" and "empty" rows rely on this difference.
    QString addBackup(const QString &folderName, const QByteArray &infoPlist);

    // Recreated for each test, so every test starts with no backup root at all.
    std::unique_ptr<QTemporaryDir> home;
    // The value XDG_DATA_HOME had before init, put back by cleanup.
    QByteArray oldDataHome;
    // Filled by whenShown from the combo box at the moment the dialog appeared, before the answer
    // changes anything.
    QStringList shownEntries;
    bool comboEnabled = true;
    QString shownTitle;
    // -2 means the dialog never showed, because the combo box itself reports only -1 (nothing
    // chosen) or a valid index.
    int shownIndex = -2;
};

namespace {

// Found by object name, so renaming the widget in the form makes this return null.
QComboBox *combo(DataSourceSelForm *form)
{
    return form->findChild<QComboBox *>(QStringLiteral("cbDevice"));
}

// Presses the named push button with the left mouse button; the name must match an existing button
// or the press goes to null.
void press(DataSourceSelForm *form, const char *button)
{
    QTest::mousePress(form->findChild<QPushButton *>(QLatin1String(button)), Qt::LeftButton);
}

// Writes value into size bytes, most significant first, and silently drops higher bytes:
// bigEndian(0x0102, 4) gives 00 00 01 02.
QByteArray bigEndian(quint64 value, int size)
{
    QByteArray bytes(size, '\0');
    for (int i = size - 1; i >= 0; --i, value >>= 8)
        bytes[i] = char(value & 0xff);
    return bytes;
}

// The marker of a binary property-list object of the given kind and element count.
QByteArray marker(uchar kind, int count)
{
    // A count below 15 fits in the low four bits of the kind, so ascii("Apps") starts with the
    // single byte 0x54.
    if (count < 15)
        return QByteArray(1, char(kind | count));
    // Larger counts set the low bits to 0x0f and append the byte 0x12 and the count in four bytes:
    // 100000 refs give af 12 00 01 86 a0.
    return QByteArray(1, char(kind | 0x0f)) + char(0x12) + bigEndian(quint64(count), 4);
}

QByteArray ascii(const QByteArray &text)
{
    return marker(0x50, int(text.size())) + text;
}

// Each reference is one byte, so refs must stay below 256; this matches the reference size of 1
// that binaryPlist writes into the trailer.
QByteArray array(const QList<int> &refs)
{
    QByteArray bytes = marker(0xa0, int(refs.size()));
    for (int ref : refs)
        bytes += char(ref);
    return bytes;
}

// All key references come first and then all value references, so keys and values must have the
// same length.
QByteArray dict(const QList<int> &keys, const QList<int> &values)
{
    QByteArray bytes = marker(0xd0, int(keys.size()));
    for (int ref : keys + values)
        bytes += char(ref);
    return bytes;
}

// A binary property list of the given objects (references one byte each), the first the root.
QByteArray binaryPlist(const QList<QByteArray> &objects)
{
    // Offsets are recorded as each object is appended, which makes an object's index in the list
    // its reference number.
    QByteArray bytes("bplist00");
    QList<qint64> offsets;
    for (const QByteArray &object : objects) {
        offsets << bytes.size();
        bytes += object;
    }
    const qint64 table = bytes.size();
    // The offset width depends on where the table starts. For the "binary" row, the dictionary (3
    // bytes) sits at 8, "Device Name" (12 bytes) at 11 and "Bin Phone" (10 bytes) at 23, so the
    // table starts at 33 and one byte per offset is enough.
    const int offsetSize = table < 0x100 ? 1 : table < 0x10000 ? 2 : 4;
    for (qint64 offset : offsets)
        bytes += bigEndian(quint64(offset), offsetSize);
    // The 32-byte trailer holds six zero bytes, the offset width, a reference width of 1, the
    // object count, the root's index 0 and the table's offset, each count in eight bytes.
    return bytes + QByteArray(6, '\0') + char(offsetSize) + char(1) + bigEndian(quint64(objects.size()), 8)
        + bigEndian(0, 8) + bigEndian(quint64(table), 8);
}

// {"Device Name": name, "Apps": a chain of `levels` arrays, each holding the next one twice,
// the last a text}: the library would copy the text 2^levels times.
QByteArray doublingPlist(const QByteArray &name, int levels)
{
    // The dictionary maps key 1 to value 2 and key 3 to value 4, so "Apps" points at the first
    // array in the chain.
    QList<QByteArray> objects{dict({1, 3}, {2, 4}), ascii("Device Name"), ascii(name), ascii("Apps")};
    // The array at index 4+i refers twice to index 5+i, and the last one refers to the "leaf" text
    // appended after the loop; 14 levels give 27 objects in all.
    for (int i = 0; i < levels; ++i)
        objects << array({5 + i, 5 + i});
    objects << ascii("leaf");
    return binaryPlist(objects);
}

// {"Device Name": name, "Apps": an array that refers `times` times to the name}: real writers
// store equal values once.
QByteArray sharingPlist(const QByteArray &name, int times)
{
    // Every one of the `times` references points at object 2, the name. With 100000 of them the
    // table starts past 65536, so four-byte offsets are used.
    return binaryPlist({dict({1, 3}, {2, 4}), ascii("Device Name"), ascii(name), ascii("Apps"),
                        array(QList<int>(times, 2))});
}

} // namespace

void TestDataSourceSelForm::init()
{
    // A fresh folder per test, so backups and Info.plist files from one test never reach the next.
    home.reset(new QTemporaryDir);
    QVERIFY(home->isValid());
    // The roaming folder is the user's data folder here; point it at a fresh one.
    oldDataHome = qgetenv("XDG_DATA_HOME");
    // Must happen before any dialog is built, because the backup root is found under this folder.
    qputenv("XDG_DATA_HOME", home->path().toUtf8());
    // Stops the tests at once if roamingAppDataDir does not follow the variable, since every
    // backup path here would then point elsewhere.
    QCOMPARE(roamingAppDataDir().absolutePath(), QDir(home->path()).absolutePath());
    shownEntries.clear();
    comboEnabled = true;
    shownTitle.clear();
    // Resets the recorded dialog state so that a test whose dialog never shows cannot see values
    // left by the previous one.
    shownIndex = -2;
}

void TestDataSourceSelForm::cleanup()
{
    // The folder chooser is static, so a chooser set by one test would otherwise still answer in
    // the following tests.
    DataSourceSelForm::setFolderChooser({});
    qputenv("XDG_DATA_HOME", oldDataHome);
    home.reset();
}

void TestDataSourceSelForm::whenShown(std::function<void(DataSourceSelForm *)> answer)
{
    // Parented to the test object and started before the blocking call, so that it fires inside
    // the dialog's own modal loop.
    auto *timer = new QTimer(this);
    // The answer is captured by value, because the lambda runs after whenShown has returned.
    connect(timer, &QTimer::timeout, this, [this, timer, answer] {
        // Until the dialog is shown, the active modal widget is null or some other window, and the
        // tick does nothing.
        auto *form = qobject_cast<DataSourceSelForm *>(QApplication::activeModalWidget());
        if (!form || !form->isVisible())
            return;
        // Stopped on the first tick that finds the dialog, so the answer runs only once even if it
        // opens nested message boxes.
        timer->deleteLater();
        timer->stop();
        // The snapshot is taken before the answer, so the fields show the dialog as first
        // presented and not after the test has changed the selection.
        QComboBox *box = combo(form);
        shownEntries.clear();
        for (int i = 0; i < box->count(); ++i)
            shownEntries << box->itemText(i);
        comboEnabled = box->isEnabled();
        shownIndex = box->currentIndex();
        shownTitle = form->findChild<QLabel *>(QStringLiteral("lbSelDevice"))->text();
        answer(form);
    });
    // Polls every 5 ms.
    timer->start(5);
}

QString TestDataSourceSelForm::backupRoot() const
{
    // The iTunes backup location relative to the data folder.
    return home->path() + QStringLiteral("/Apple Computer/MobileSync/Backup");
}

QString TestDataSourceSelForm::addBackup(const QString &folderName, const QByteArray &infoPlist)
{
    const QString folder = backupRoot() + QLatin1Char('/') + folderName;
    QDir().mkpath(folder);
    // The isNull test, not isEmpty, is what lets QByteArray("") produce an empty file.
    if (!infoPlist.isNull())
        backupfixture::writeFile(folder + QStringLiteral("/Info.plist"), infoPlist);
    return folder;
}

void TestDataSourceSelForm::selectDataSource()
{
    // Only the addresses of these ints matter: selectDataSource hands back the pointer of the
    // chosen entry.
    int first = 1;
    int second = 2;
    const QList<DataSourceSelForm::DataSourceInfo> sources{
        {QStringLiteral(":res/icon_iPhone.png"), QStringLiteral("Ann's iPhone"), &first},
        {QStringLiteral(":res/icon_iPhone.png"), QStringLiteral("Bob's iPhone"), &second}};
    {
        DataSourceSelForm form;
        whenShown([](DataSourceSelForm *f) { press(f, "btnOK"); });
        // Pressing OK at once returns the first entry, so the first entry is selected by default.
        QCOMPARE(form.selectDataSource(QStringLiteral("Send to which iPhone?"), sources), static_cast<void *>(&first));
        QCOMPARE(shownEntries, (QStringList{"Ann's iPhone", "Bob's iPhone"}));
        QCOMPARE(shownTitle, QStringLiteral("Send to which iPhone?"));
        // The hand-pick link is a QLabel named like a button; it is hidden when choosing among
        // data sources.
        QVERIFY(form.findChild<QLabel *>(QStringLiteral("btnOpenOther"))->isHidden());
        QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
    }
    {
        DataSourceSelForm form;
        whenShown([](DataSourceSelForm *f) {
            combo(f)->setCurrentIndex(1);
            press(f, "btnOK");
        });
        // Choosing index 1 before OK returns the second entry's pointer.
        QCOMPARE(form.selectDataSource(QStringLiteral("t"), sources), static_cast<void *>(&second));
    }
    {
        DataSourceSelForm form;
        whenShown([](DataSourceSelForm *f) { press(f, "btnClose"); });
        // Closing returns null instead of any entry.
        QCOMPARE(form.selectDataSource(QStringLiteral("t"), sources), static_cast<void *>(nullptr));
    }
}

void TestDataSourceSelForm::selectDataSourceWithoutEntries()
{
    DataSourceSelForm form;
    // Answers each message box with Ok and records its text in seen.
    ModalAnswerer answerer(QMessageBox::Ok);
    bool stillOpenAfterWarning = false;
    whenShown([&](DataSourceSelForm *f) {
        // OK with no entries shows the warning, and the warning's modal loop runs and is answered
        // before this press returns.
        press(f, "btnOK"); // the warning's own loop runs (and is answered) inside this press
        stillOpenAfterWarning = f->isVisible();
        press(f, "btnClose");
    });
    QCOMPARE(form.selectDataSource(QStringLiteral("t"), {}), static_cast<void *>(nullptr));
    QVERIFY(stillOpenAfterWarning);
    // Exactly one warning, from the first press; the close press raises none.
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.at(0).text, QStringLiteral("Please select one datasource."));
}

void TestDataSourceSelForm::oneBackupIsPreselected()
{
    // The folder name is used as the backup's directory, and the Info.plist provides the name
    // shown in the list.
    const QString folder = addBackup(QStringLiteral("0123abcd"), backupfixture::infoPlist(QStringLiteral("Ann's iPhone")));
    DataSourceSelForm form;
    whenShown([](DataSourceSelForm *f) { press(f, "btnOK"); });
    DataSourceSelForm::iTunesBackupInfo info;
    QVERIFY(form.selectiTunesBackup(&info));
    // With a single backup, the only entry is already selected when the dialog appears.
    QCOMPARE(shownIndex, 0);
    QCOMPARE(shownEntries, QStringList{QStringLiteral("Ann's iPhone")});
    QCOMPARE(shownTitle, QStringLiteral("Please select one iTunes Backup"));
    QCOMPARE(info.dir.absolutePath(), QDir(folder).absolutePath());
    QCOMPARE(info.deviceName, QStringLiteral("Ann's iPhone"));
}

void TestDataSourceSelForm::severalBackupsMustBeChosen()
{
    // The expected entry "My Phone20240131-101500" shows that such a folder is listed as its
    // device name followed by the date part of the folder name.
    addBackup(QStringLiteral("0123abcd-20240131-101500"), backupfixture::infoPlist(QStringLiteral("My Phone")));
    // A backup without Info.plist is listed under its folder name and yields an empty device name.
    const QString plain = addBackup(QStringLiteral("4567cdef"), QByteArray());
    // A damaged plist is also listed under its folder name.
    addBackup(QStringLiteral("89abef01"), QByteArray("<plist><dict><key>Device Name</key>"));
    // The hidden folder and the plain file below are left out of the list: only three entries are
    // expected.
    addBackup(QStringLiteral(".hidden"), backupfixture::infoPlist(QStringLiteral("Hidden")));
    QVERIFY(backupfixture::writeFile(backupRoot() + QStringLiteral("/a-file"), QByteArray("x")));

    DataSourceSelForm form;
    ModalAnswerer answerer(QMessageBox::Ok);
    whenShown([](DataSourceSelForm *f) {
        // With several backups nothing is selected at first, so this press only triggers the
        // warning.
        press(f, "btnOK"); // nothing chosen yet: warned, stays open
        combo(f)->setCurrentIndex(combo(f)->findText(QStringLiteral("4567cdef")));
        press(f, "btnOK");
    });
    DataSourceSelForm::iTunesBackupInfo info;
    QVERIFY(form.selectiTunesBackup(&info));
    QCOMPARE(shownIndex, -1);
    shownEntries.sort();
    // Sorted first, because the order in which the folders are listed is not asserted.
    QCOMPARE(shownEntries, (QStringList{"4567cdef", "89abef01", "My Phone20240131-101500"}));
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.at(0).text, QStringLiteral("Please select one datasource."));
    // The chosen entry is returned with its folder; the empty device name comes from the missing
    // Info.plist.
    QCOMPARE(info.dir.absolutePath(), QDir(plain).absolutePath());
    QCOMPARE(info.deviceName, QString());
}

void TestDataSourceSelForm::noBackupRoot()
{
    {
        DataSourceSelForm form;
        whenShown([](DataSourceSelForm *f) { press(f, "btnClose"); });
        DataSourceSelForm::iTunesBackupInfo info;
        info.deviceName = QStringLiteral("untouched");
        // The root folder was never created, so a plain close returns false.
        QVERIFY(!form.selectiTunesBackup(&info));
        // The dialog shows this title when no backup exists.
        QCOMPARE(shownTitle, QStringLiteral("Fond no iTunes Backup"));
        // The combo box is disabled when there is nothing to choose.
        QVERIFY(!comboEnabled);
        // A failed selection leaves the info passed in untouched.
        QCOMPARE(info.deviceName, QStringLiteral("untouched"));
    }
    // The hand-pick link still works; a cancelled chooser leaves the dialog open.
    const QString picked = home->path() + QStringLiteral("/elsewhere");
    QVERIFY(backupfixture::writeFile(picked + QStringLiteral("/Info.plist"),
                                     backupfixture::infoPlist(QStringLiteral("Old Phone"))));
    // The first call to the chooser returns an empty string, which stands for a cancelled chooser;
    // the second returns the folder. A third call would find the list empty.
    QStringList answers{QString(), picked};
    DataSourceSelForm::setFolderChooser([&answers] { return answers.takeFirst(); });
    DataSourceSelForm form;
    bool openAfterCancelledChooser = false;
    whenShown([&](DataSourceSelForm *f) {
        QLabel *link = f->findChild<QLabel *>(QStringLiteral("btnOpenOther"));
        // The signal is emitted directly: the link text makes no difference, only the activation
        // does.
        emit link->linkActivated(QStringLiteral("#"));
        // After a cancelled chooser the dialog must still be visible for the second activation to
        // work.
        openAfterCancelledChooser = f->isVisible();
        emit link->linkActivated(QStringLiteral("#"));
    });
    DataSourceSelForm::iTunesBackupInfo info;
    QVERIFY(form.selectiTunesBackup(&info));
    QVERIFY(openAfterCancelledChooser);
    // The picked folder is returned even though it lies outside the backup root, and its device
    // name comes from its own Info.plist.
    QCOMPARE(info.dir.absolutePath(), QDir(picked).absolutePath());
    QCOMPARE(info.deviceName, QStringLiteral("Old Phone"));
}

void TestDataSourceSelForm::pickedFolderWinsOverTheList()
{
    addBackup(QStringLiteral("0123abcd"), backupfixture::infoPlist(QStringLiteral("Listed")));
    const QString picked = home->path() + QStringLiteral("/picked");
    QDir().mkpath(picked);
    // The chooser returns the folder at once on every call.
    DataSourceSelForm::setFolderChooser([picked] { return picked; });
    DataSourceSelForm form;
    whenShown([](DataSourceSelForm *f) {
        // Activating the link alone finishes the selection; no OK press follows.
        emit f->findChild<QLabel *>(QStringLiteral("btnOpenOther"))->linkActivated(QStringLiteral("#"));
    });
    DataSourceSelForm::iTunesBackupInfo info;
    QVERIFY(form.selectiTunesBackup(&info));
    // The listed backup was preselected, yet the picked folder wins.
    QCOMPARE(shownIndex, 0);
    QCOMPARE(info.dir.absolutePath(), QDir(picked).absolutePath());
    // The picked folder has no Info.plist, so the name stays empty.
    QCOMPARE(info.deviceName, QString());
}

void TestDataSourceSelForm::deviceNameFromInfoPlist_data()
{
    // Every content row is written through addBackup, so a null array leaves no Info.plist at all.
    QTest::addColumn<QByteArray>("content"); // null: no Info.plist
    QTest::addColumn<QString>("expected");
    // Non-ASCII text and an ampersand, which the XML writer has to escape, must come back
    // unchanged.
    QTest::newRow("XML") << backupfixture::infoPlist(QStringLiteral("Zoë's iPhone & iPad")) << "Zoë's iPhone & iPad";
    QTest::newRow("missing") << QByteArray() << "";
    QTest::newRow("empty") << QByteArray("") << "";
    // The first 150 bytes of a valid XML plist, cut off in the middle.
    QTest::newRow("damaged") << backupfixture::infoPlist(QStringLiteral("Ann")).left(150) << "";
    // The length is given explicitly: 8 header bytes, 3 bytes and the 7 bytes of "garbage" make
    // 18.
    QTest::newRow("binary header, garbage after") << QByteArray("bplist00\x01\x02\x03garbage", 18) << "";
    QTest::newRow("root is an array")
        << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>Device Name</string></array></plist>")
        << "";
    QTest::newRow("name is not a text")
        << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Device Name</key><integer>7</integer></dict></plist>")
        << "";
    // The smallest valid binary form: a one-entry dictionary, its key and its value.
    QTest::newRow("binary") << binaryPlist({dict({1}, {2}), ascii("Device Name"), ascii("Bin Phone")}) << "Bin Phone";
    // The file is about 100 KB but holds only one text, which must be accepted.
    QTest::newRow("binary, one text shared 100,000 times") << sharingPlist("Shared", 100000) << "Shared";
    // 16384 paths to the leaf are still accepted.
    QTest::newRow("binary, 2^14 copies") << doublingPlist("Doubled", 14) << "Doubled";
    // A few hundred bytes that the library would build into a gigabyte of nodes are refused.
    QTest::newRow("binary, 2^22 copies") << doublingPlist("Doubled", 22) << "";
    // The byte string is split before "abc" because a, b and c are hex digits, and a single \x
    // escape would swallow them; 6 escaped bytes plus "abc" give 9.
    QTest::newRow("binary, a text longer than the file")
        << binaryPlist({dict({1}, {2}), ascii("Device Name"), QByteArray("\x5f\x12\x7f\xff\xff\xff" "abc", 9)}) << "";
}

void TestDataSourceSelForm::deviceNameFromInfoPlist()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    const QString folder = addBackup(QStringLiteral("x"), content);
    // Reads the name from the folder's Info.plist; every failing case must yield an empty string
    // and not an error.
    QCOMPARE(readBackupDeviceName(folder), expected);
}

void TestDataSourceSelForm::infoPlistThatIsNoPlainFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    // A symlink to an endless character device: reading it to the end would never stop.
    QTest::newRow("link to an endless device") << "/dev/zero" << "";
    // A symlink to a regular file is followed and read like the file itself.
    QTest::newRow("link to a plain file") << "link" << "Linked";
    QTest::newRow("folder") << "folder" << "";
    // One byte over the limit is refused, while the next row at exactly 32 MiB is accepted, which
    // fixes the limit as inclusive.
    QTest::newRow("larger than 32 MiB") << "large" << "";
    QTest::newRow("32 MiB") << "32 MiB" << "Big";
}

// Info.plist is read only as a plain file of bounded size; anything else leaves the name empty
// and returns at once.
void TestDataSourceSelForm::infoPlistThatIsNoPlainFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    // A backup folder with no Info.plist; each branch then puts something of its own kind at that
    // path.
    const QString folder = addBackup(QStringLiteral("x"), QByteArray());
    const QString path = folder + QStringLiteral("/Info.plist");
    if (kind == QLatin1String("/dev/zero")) {
        QVERIFY(QFile::link(kind, path));
    } else if (kind == QLatin1String("link")) {
        const QString target = home->path() + QStringLiteral("/elsewhere.plist");
        QVERIFY(backupfixture::writeFile(target, backupfixture::infoPlist(QStringLiteral("Linked"))));
        QVERIFY(QFile::link(target, path));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else {
        // A plist padded with white space after its end to the size.
        const qint64 size = (qint64(32) << 20) + (kind == QLatin1String("large") ? 1 : 0);
        // The padding comes after the closing tag, so the name can only be read if the whole file
        // up to the limit is accepted.
        QByteArray bytes = backupfixture::infoPlist(QStringLiteral("Big"));
        // (32 << 20) is 33554432 bytes, and the large case adds one.
        bytes += QByteArray(size - bytes.size(), ' ');
        QVERIFY(backupfixture::writeFile(path, bytes));
    }
    QCOMPARE(readBackupDeviceName(folder), expected);
}

void TestDataSourceSelForm::infoPlistThatIsANamedPipe()
{
    const QString folder = addBackup(QStringLiteral("x"), QByteArray());
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/Info.plist"));
    // A FIFO named Info.plist; the mode lets only the owner read and write it.
    QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    // Opening a pipe to read waits for a writer. Should the reading wait, a writer comes after a
    // while and hands it a name, so that the wait ends as a wrong answer instead of a hung test.
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    // Captures by reference: join below guarantees these locals outlive the thread.
    std::thread writer([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // Returns early once done is set, which is the normal path when the reading does not wait
        // on the pipe.
        if (changed.wait_for(lock, std::chrono::seconds(20), [&] { return done; }))
            return;
        // A non-blocking open for writing fails when no reader has the pipe open, so the writer
        // cannot hang itself.
        const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return; // nobody waits to read
        const QByteArray bytes = backupfixture::infoPlist(QStringLiteral("Piped"));
        Q_UNUSED(::write(fd, bytes.constData(), size_t(bytes.size())));
        ::close(fd);
    });
    // Any wait on the pipe happens here. If this returns at once, the writer is released right
    // after and never opens the pipe.
    const QString name = readBackupDeviceName(folder);
    {
        // done is set under the mutex, so the writer's wait cannot miss it between checking the
        // predicate and sleeping.
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    changed.notify_all();
    // Joined before the QCOMPARE: a failing QCOMPARE returns from the function, and a std::thread
    // destroyed while still joinable ends the program.
    writer.join();
    QCOMPARE(name, QString());
}

QObject *newTestDataSourceSelForm()
{
    // Creates a fresh test object on the heap for the test runner.
    return new TestDataSourceSelForm;
}

#include "TestDataSourceSelForm.moc"
