#include "MainWindowFixture.h"
#include "DataSourceSelForm.h"
#include "OpenFileChooser.h"
#include "OrdinaryUser.h"
#include "import/BackupFixture.h"

#include <QComboBox>
#include <QProgressBar>

#include <sqlite3.h>

#include <atomic>

using namespace mainwintest;

namespace {

// Answers the program's own dialogs (not the message boxes: ModalAnswerer does those) as they
// become the active modal window, each once, by its class name.
class DialogDriver : public QObject
{
public:
    DialogDriver()
    {
        connect(&timer, &QTimer::timeout, this, &DialogDriver::poll);
        timer.start(5);
    }

    QMap<QString, std::function<void(QDialog *)>> on;
    QStringList seen;

private:
    void poll()
    {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || qobject_cast<QMessageBox *>(dialog) || handled.contains(dialog))
            return;
        handled.append(dialog);
        const QString name = QString::fromLatin1(dialog->metaObject()->className());
        seen << name;
        if (const auto handler = on.value(name))
            handler(dialog);
    }

    QTimer timer;
    QList<QPointer<QDialog>> handled;
};

// Picks the named entry in the source picker, after noting what it offered.
std::function<void(QDialog *)> pick(const QString &name, QStringList *offered = nullptr)
{
    return [=](QDialog *dialog) {
        auto *list = dialog->findChild<QComboBox *>(QStringLiteral("cbDevice"));
        for (int i = 0; offered && i < list->count(); ++i)
            *offered << list->itemText(i);
        list->setCurrentIndex(list->findText(name));
        dialog->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
    };
}

// Types a database name, after noting the one proposed.
std::function<void(QDialog *)> typeDbName(const QString &name, QString *proposed = nullptr)
{
    return [=](QDialog *dialog) {
        auto *names = dialog->findChild<QComboBox *>(QStringLiteral("cbLocalDbNames"));
        if (proposed)
            *proposed = names->currentText();
        names->setEditText(name);
        dialog->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
    };
}

void cancel(QDialog *dialog)
{
    dialog->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
}

// Counts the statements that the window's thread runs through one connection while `counting`
// is set (installed with sqlite3_trace_v2).
struct GuiStatements
{
    std::atomic<bool> counting{false};
    std::atomic<int> count{0};
};

GuiStatements guiStatements;

int countGuiStatement(unsigned, void *context, void *, void *)
{
    auto *statements = static_cast<GuiStatements *>(context);
    if (statements->counting && QThread::currentThread() == QCoreApplication::instance()->thread())
        ++statements->count;
    return 0;
}

// Whether any stored value of the contact holds text.
bool holdsValue(const pim::Contact &contact, const QString &text)
{
    for (const QList<pim::Entity> &entities : contact.entities) {
        for (const pim::Entity &entity : entities) {
            for (const QVariant &value : entity.values) {
                if (value.toString() == text)
                    return true;
            }
        }
    }
    return false;
}

QStringList localDbNames(const QString &path)
{
    LocalDb db(path, QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
    QStringList names;
    for (const pim::Contact &contact : db.contacts(0, QString()))
        names << contact.fullName;
    return names;
}

} // namespace

// The flows that fill a database, end to end: transfers onto the simulated iPhones, backups
// into local databases and imports from files and iTunes backups.
class TestMainTransfers : public Fixture
{
    Q_OBJECT
private slots:
    void transfersReachThePhone();
    void transferBetweenIPhones();
    void failedTransferReadsThePhoneAgain();
    void cancelledTransferSaysSo();
    void targetUnpluggedDuringTheFlow_data();
    void targetUnpluggedDuringTheFlow();
    void unrelatedPhoneGoesDuringATransfer();
    void busyPhoneIsListedOnlyAfterItsWorker();
    void backupIntoNewAndExistingDatabases();
    void cancelledBackupKeepsWhatItWrote();
    void importFiles();
    void importIntoTheListedDatabase();
    void importWhereNoDataFolderCanBeMade_data();
    void importWhereNoDataFolderCanBeMade();
    void importFromITunes_data();
    void importFromITunes();

private:
    // The full names of the contacts the phone's store holds.
    QStringList phoneNames(const QString &udid);
    void plugIn(const QString &udid, const QString &name);
    void run(const char *slot) { QMetaObject::invokeMethod(window.get(), slot); }
    void selectRows(const QList<int> &rows);
    // Restores a.db onto the phone "Tee" (kUdid), whose answer to the first batch is held back:
    // whileHeld runs in the progress dialog's event loop while the worker waits there with its
    // rows written to Tee's cache but not committed.
    void transferHeldOnTee(DialogDriver &driver, const std::function<void()> &whileHeld);
    QString dataFile(const QString &name) const { return appDataDir().filePath(QStringLiteral("data/") + name); }
    // A database of the data folder with count contacts "P0000 Bulk", "P0001 Bulk" and on;
    // returns their names.
    QStringList makeBulkDb(const QString &name, int count)
    {
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << QStringLiteral("P%1 Bulk").arg(i, 4, 10, QLatin1Char('0'));
        makeDb(dataFile(name), names);
        return names;
    }
};

QStringList TestMainTransfers::phoneNames(const QString &udid)
{
    QStringList names;
    for (const QJsonValue &value : sim.readStore(udid)) {
        const QJsonObject record = value.toObject();
        if (record.value(kEntityKey) == QLatin1String("com.apple.contacts.Contact"))
            names << record.value(QStringLiteral("first name")).toString() + QLatin1Char(' ')
                    + record.value(QStringLiteral("last name")).toString();
    }
    names.sort();
    return names;
}

void TestMainTransfers::plugIn(const QString &udid, const QString &name)
{
    const int before = int(tree()->rootDevice.children.size());
    QVERIFY(sim.attach(udid, name));
    QTRY_COMPARE_WITH_TIMEOUT(int(tree()->rootDevice.children.size()), before + 1, 20000);
}

void TestMainTransfers::selectRows(const QList<int> &rows)
{
    QItemSelectionModel *selection = treeContacts()->selectionModel();
    selection->clearSelection();
    for (int row : rows)
        selection->select(treeContacts()->model()->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TestMainTransfers::transferHeldOnTee(DialogDriver &driver, const std::function<void()> &whileHeld)
{
    QVERIFY(sim.setSwitches(kUdid, holdAt("SDMessageProcessChanges")));
    driver.on[QStringLiteral("DataSourceSelForm")] = pick(QStringLiteral("Tee"));
    bool ran = false;
    driver.on[QStringLiteral("ProgressForm")] = [&](QDialog *) {
        if (ran)
            return; // the read-in of a phone plugged in meanwhile
        ran = true;
        QTRY_VERIFY_WITH_TIMEOUT(sim.messages(kUdid).contains(QStringLiteral("SDMessageProcessChanges")), 20000);
        whileHeld();
        QVERIFY(sim.setSwitches(kUdid, {{"hold_at", QJsonValue()}}));
    };
    select(node(QStringLiteral("a.db")));
    run("miTreeDB2I");
    QVERIFY(ran);
    driver.on.remove(QStringLiteral("ProgressForm"));
}

void TestMainTransfers::transfersReachThePhone()
{
    storedFiles();
    window = newWindow();
    ModalAnswerer answerer(QMessageBox::Ok);
    DialogDriver driver;
    sim.seedStore(kUdid, phoneStore());
    plugIn(kUdid, QStringLiteral("Ann's iPhone"));

    // Restore a group of a local database: only its members go.
    QStringList offered;
    driver.on[QStringLiteral("DataSourceSelForm")] = pick(QStringLiteral("Ann's iPhone"), &offered);
    select(node(QStringLiteral("old.db")));
    select(node(QStringLiteral("old.db/Family")));
    QCOMPARE(currentName(), QStringLiteral("Family"));
    run("miTreeDB2I");
    // Every iPhone is offered, the virtual ones included.
    QCOMPARE(offered, (QStringList{"b", "my", "Ann's iPhone"}));
    QCOMPARE(phoneNames(kUdid), (QStringList{"Ann Lee", "Gus Hart", "Hal Ames"}));
    // The receiving phone's node is current and lists what it holds now.
    QCOMPARE(currentName(), QStringLiteral("Ann's iPhone"));
    QVERIFY(treeMain()->isExpanded(treeMain()->currentIndex()));
    QCOMPARE(total(), QStringLiteral("Total:3"));

    // The File variant with a row selected takes only that row.
    driver.on[QStringLiteral("DataSourceSelForm")] = pick(QStringLiteral("Ann's iPhone"));
    select(node(QStringLiteral("old.db")));
    selectRows({0}); // Fay Wong, first by full name
    run("miFileDB2I");
    QCOMPARE(phoneNames(kUdid), (QStringList{"Ann Lee", "Fay Wong", "Gus Hart", "Hal Ames"}));

    // A whole Android node (a stored virtual phone is source enough).
    select(node(QStringLiteral("pixel")));
    run("miTreeA2I");
    QCOMPARE(phoneNames(kUdid), (QStringList{"Ann Lee", "Dee Ray", "Fay Wong", "Gus Hart", "Hal Ames"}));
    QCOMPARE(sim.problems(kUdid), QJsonArray());

    // Cancelling the picker changes nothing.
    driver.on[QStringLiteral("DataSourceSelForm")] = [](QDialog *dialog) { dialog->reject(); };
    select(node(QStringLiteral("old.db")));
    const int seenBoxes = int(answerer.seen.size());
    run("miTreeDB2I");
    QCOMPARE(currentName(), QStringLiteral("old.db"));
    QCOMPARE(int(answerer.seen.size()), seenBoxes);
    QCOMPARE(phoneNames(kUdid).size(), 5);
}

void TestMainTransfers::transferBetweenIPhones()
{
    window = newWindow();
    ModalAnswerer answerer(QMessageBox::Ok);
    DialogDriver driver;
    sim.seedStore(kUdid, phoneStore());
    plugIn(kUdid, QStringLiteral("Ann's iPhone"));
    sim.seedStore(kUdid2, QJsonObject());
    plugIn(kUdid2, QStringLiteral("Bob's iPhone"));
    QCOMPARE(phoneNames(kUdid2), QStringList());

    QStringList offered;
    driver.on[QStringLiteral("DataSourceSelForm")] = pick(QStringLiteral("Bob's iPhone"), &offered);
    select(node(QStringLiteral("Ann's iPhone")));
    selectRows({0});
    run("miContactI2I");
    // The source is not offered.
    QCOMPARE(offered, QStringList{"Bob's iPhone"});
    QCOMPARE(phoneNames(kUdid2), QStringList{"Ann Lee"});
    QCOMPARE(currentName(), QStringLiteral("Bob's iPhone"));

    // The whole node back the other way merges by name: nothing new on the first phone.
    driver.on[QStringLiteral("DataSourceSelForm")] = pick(QStringLiteral("Ann's iPhone"));
    run("miTreeI2I");
    QCOMPARE(phoneNames(kUdid), QStringList{"Ann Lee"});
    QCOMPARE(sim.problems(kUdid2), QJsonArray());
}

void TestMainTransfers::failedTransferReadsThePhoneAgain()
{
    makeDb(dataFile(QStringLiteral("a.db")), {"Ida Bell"});
    window = newWindow();
    ModalAnswerer answerer(QMessageBox::Ok);
    DialogDriver driver;
    sim.seedStore(kUdid, phoneStore());
    plugIn(kUdid, QStringLiteral("Ann's iPhone"));
    const int tips = int(answerer.seen.size());
    QVERIFY(sim.setSwitches(kUdid, {{"cancel", "Contacts are syncing with the cloud"}}));

    driver.on[QStringLiteral("DataSourceSelForm")] = pick(QStringLiteral("Ann's iPhone"));
    select(node(QStringLiteral("a.db")));
    run("miTreeDB2I");
    // The error, then the connection tips and a fresh read of the phone behind a new node.
    QVERIFY(answerer.seen.size() >= tips + 2);
    QCOMPARE(answerer.seen.at(tips).icon, QMessageBox::Critical);
    QVERIFY(answerer.seen.at(tips + 1).text.contains(QLatin1String("Notes:")));
    QCOMPARE(sim.messages(kUdid).toVariantList().count(QStringLiteral("SDMessageGetAllRecordsFromDevice")), 2);
    QCOMPARE(names(tree()->rootDevice), QStringList{"Ann's iPhone"});
    QCOMPARE(phoneNames(kUdid), QStringList{"Ann Lee"});
    select(node(QStringLiteral("Ann's iPhone")));
    QCOMPARE(total(), QStringLiteral("Total:1"));
}

void TestMainTransfers::cancelledTransferSaysSo()
{
    // Enough contacts that the transfer is still sending when the cancel comes.
    makeBulkDb(QStringLiteral("a.db"), 400);
    window = newWindow();
    ModalAnswerer answerer(QMessageBox::Ok);
    DialogDriver driver;
    sim.seedStore(kUdid, phoneStore());
    plugIn(kUdid, QStringLiteral("Ann's iPhone"));
    const int tips = int(answerer.seen.size());

    // Cancel once the phone holds every contact record and the first batch of their numbers.
    bool pressed = false;
    driver.on[QStringLiteral("DataSourceSelForm")] = pick(QStringLiteral("Ann's iPhone"));
    driver.on[QStringLiteral("ProgressForm")] = [&pressed](QDialog *form) {
        auto *poll = new QTimer(form);
        QObject::connect(poll, &QTimer::timeout, form, [form, poll, &pressed] {
            if (pressed || form->findChild<QProgressBar *>(QStringLiteral("progressBar"))->value() < 68)
                return;
            pressed = true;
            poll->stop();
            cancel(form);
        });
        poll->start(1);
    };
    select(node(QStringLiteral("a.db")));
    run("miTreeDB2I");
    QVERIFY(pressed);

    // The user is told of the cancel and of what it may have left on the phone, and sees no
    // error; then the phone is read again.
    QVERIFY(answerer.seen.size() >= tips + 2);
    QCOMPARE(answerer.seen.at(tips).icon, QMessageBox::Warning);
    QCOMPARE(answerer.seen.at(tips).text,
             QStringLiteral("The transfer to Ann's iPhone was cancelled. The iPhone may now hold only part of the "
                            "contacts sent, or only part of their details, until the transfer is repeated."));
    QVERIFY(answerer.seen.at(tips + 1).text.contains(QLatin1String("Notes:")));
    for (const ModalAnswerer::Seen &box : answerer.seen)
        QVERIFY2(box.icon != QMessageBox::Critical, qPrintable(box.text));
    const auto numbersOnPhone = [this] {
        int numbers = 0;
        for (const QJsonValue &record : sim.readStore(kUdid))
            numbers += record.toObject().value(kEntityKey) == QLatin1String("com.apple.contacts.Phone Number");
        return numbers;
    };
    QCOMPARE(phoneNames(kUdid).size(), 401);
    QVERIFY2(numbersOnPhone() < 401, qPrintable(QString::number(numbersOnPhone())));
    select(node(QStringLiteral("Ann's iPhone")));
    QCOMPARE(total(), QStringLiteral("Total:401"));

    // Repeated, the transfer completes what the cancel cut short.
    driver.on.remove(QStringLiteral("ProgressForm"));
    select(node(QStringLiteral("a.db")));
    run("miTreeDB2I");
    QCOMPARE(phoneNames(kUdid).size(), 401);
    QCOMPARE(numbersOnPhone(), 401);
    QCOMPARE(sim.problems(kUdid), QJsonArray());
}

void TestMainTransfers::targetUnpluggedDuringTheFlow_data()
{
    QTest::addColumn<bool>("inPicker");
    QTest::newRow("while the picker is open") << true;
    QTest::newRow("while the progress dialog is open") << false;
}

void TestMainTransfers::targetUnpluggedDuringTheFlow()
{
    QFETCH(bool, inPicker);
    makeDb(dataFile(QStringLiteral("a.db")), {"Ida Bell", "Jon Kerr"});
    window = newWindow();
    ModalAnswerer answerer(QMessageBox::Ok);
    DialogDriver driver;
    sim.seedStore(kUdid, phoneStore());
    plugIn(kUdid, QStringLiteral("Ann's iPhone"));
    const int tips = int(answerer.seen.size());

    const QString udid = kUdid;
    if (inPicker) {
        driver.on[QStringLiteral("DataSourceSelForm")] = [&](QDialog *dialog) {
            QVERIFY(sim.detach(udid));
            // The unplug reaches the window while the picker is still open, and waits.
            QTest::qWait(300);
            QCOMPARE(names(tree()->rootDevice), QStringList{"Ann's iPhone"});
            pick(QStringLiteral("Ann's iPhone"))(dialog);
        };
    } else {
        QVERIFY(sim.setSwitches(kUdid, {{"unplug_at", QJsonObject{{"message", "SDMessageProcessChanges"},
                                                                  {"count", 1}}}}));
        driver.on[QStringLiteral("DataSourceSelForm")] = pick(QStringLiteral("Ann's iPhone"));
    }
    // The phone's unplug event reaches the window while the error is on screen, and waits.
    QStringList devicesDuringError;
    answerer.onBox = [&](QMessageBox *box) {
        if (box->icon() != QMessageBox::Critical)
            return;
        QTest::qWait(300);
        devicesDuringError = names(tree()->rootDevice);
    };
    select(node(QStringLiteral("a.db")));
    run("miTreeDB2I");
    // The transfer failed with an error; then the held unplug took the node, and a phone that is
    // gone is not read again.
    QCOMPARE(int(answerer.seen.size()), tips + 1);
    QCOMPARE(answerer.seen.at(tips).icon, QMessageBox::Critical);
    QCOMPARE(devicesDuringError, QStringList{"Ann's iPhone"});
    QTRY_COMPARE_WITH_TIMEOUT(names(tree()->rootDevice), QStringList(), 5000);
    QCOMPARE(int(answerer.seen.size()), tips + 1);
    QVERIFY(QFileInfo::exists(dataFile(QStringLiteral("a.db"))));
}

void TestMainTransfers::unrelatedPhoneGoesDuringATransfer()
{
    makeDb(dataFile(QStringLiteral("a.db")), {"Ida Bell"});
    window = newWindow();
    ModalAnswerer answerer(QMessageBox::Ok);
    DialogDriver driver;
    sim.seedStore(kUdid, phoneStore());
    plugIn(kUdid, QStringLiteral("Tee"));
    sim.seedStore(kUdid2, QJsonObject());
    plugIn(kUdid2, QStringLiteral("You"));

    // A phone the transfer does not use goes at once when it is unplugged.
    transferHeldOnTee(driver, [&] {
        QVERIFY(sim.detach(kUdid2));
        QTRY_COMPARE_WITH_TIMEOUT(names(tree()->rootDevice), QStringList{"Tee"}, 10000);
    });
    QCOMPARE(phoneNames(kUdid), (QStringList{"Ann Lee", "Ida Bell"}));
    QCOMPARE(names(tree()->rootDevice), QStringList{"Tee"});
    QCOMPARE(currentName(), QStringLiteral("Tee"));
    QCOMPARE(sim.problems(kUdid), QJsonArray());
}

void TestMainTransfers::busyPhoneIsListedOnlyAfterItsWorker()
{
    makeDb(dataFile(QStringLiteral("a.db")), {"Ida Bell", "Jon Kerr"});
    window = newWindow();
    ModalAnswerer answerer(QMessageBox::Ok);
    DialogDriver driver;
    sim.seedStore(kUdid, phoneStore());
    plugIn(kUdid, QStringLiteral("Tee"));
    sqlite3 *tee = static_cast<ItemModelMainTree::_DBItemNode *>(node(QStringLiteral("Tee")))->db->db.handle();
    QVERIFY(tee);
    sqlite3_trace_v2(tee, SQLITE_TRACE_STMT, countGuiStatement, &guiStatements);
    guiStatements.count = 0;

    // Another iPhone comes (its read-in makes it current) and goes, which makes Tee current
    // while its worker holds rows it has not committed.
    QString totalMeanwhile;
    int rowsMeanwhile = -1;
    transferHeldOnTee(driver, [&] {
        guiStatements.counting = true;
        sim.seedStore(kUdid3, QJsonObject{{"700", contactRecord(QStringLiteral("Nat"), QStringLiteral("Ng"))}});
        QVERIFY(sim.attach(kUdid3, QStringLiteral("Nu")));
        QTRY_COMPARE_WITH_TIMEOUT(currentName(), QStringLiteral("Nu"), 20000);
        QCOMPARE(total(), QStringLiteral("Total:1"));
        QVERIFY(sim.detach(kUdid3));
        QTRY_COMPARE_WITH_TIMEOUT(names(tree()->rootDevice), QStringList{"Tee"}, 10000);
        QCOMPARE(currentName(), QStringLiteral("Tee"));
        totalMeanwhile = total();
        rowsMeanwhile = treeContacts()->model()->rowCount();
        guiStatements.counting = false;
    });
    sqlite3_trace_v2(tee, 0, nullptr, nullptr);
    // The window did not read Tee's database while the worker used it ...
    QCOMPARE(guiStatements.count.load(), 0);
    QCOMPARE(totalMeanwhile, QStringLiteral("Total:0"));
    QCOMPARE(rowsMeanwhile, 0);
    // ... and lists it once the worker has ended.
    QCOMPARE(currentName(), QStringLiteral("Tee"));
    QCOMPARE(total(), QStringLiteral("Total:3"));
    QCOMPARE(phoneNames(kUdid), (QStringList{"Ann Lee", "Ida Bell", "Jon Kerr"}));
    QCOMPARE(sim.problems(kUdid), QJsonArray());
}

void TestMainTransfers::backupIntoNewAndExistingDatabases()
{
    storedFiles();
    window = newWindow();
    ModalAnswerer answerer(QMessageBox::Ok);
    DialogDriver driver;

    // The whole phone node into a new database: its name is proposed.
    QString proposed;
    driver.on[QStringLiteral("LocalDbSelForm")] = typeDbName(QStringLiteral("pixel-backup.db"), &proposed);
    select(node(QStringLiteral("pixel")));
    run("miFileBackup");
    QCOMPARE(proposed, QStringLiteral("pixel-backup.db"));
    QCOMPARE(localDbNames(dataFile(QStringLiteral("pixel-backup.db"))), QStringList{"Dee Ray"});
    QCOMPARE(names(tree()->rootLocalDb), (QStringList{"old.db", "new.db", "pixel-backup.db"}));
    QCOMPARE(currentName(), QStringLiteral("pixel-backup.db"));

    // Selected rows of an iPhone node into an existing database: merged into it.
    driver.on[QStringLiteral("LocalDbSelForm")] = typeDbName(QStringLiteral("new.db"), &proposed);
    select(node(QStringLiteral("my")));
    selectRows({1}); // Bob Day
    run("miFileBackup");
    QCOMPARE(proposed, QStringLiteral("my-backup.db"));
    QCOMPARE(localDbNames(dataFile(QStringLiteral("new.db"))), (QStringList{"Bob Day", "Eve Moss"}));
    QCOMPARE(names(tree()->rootLocalDb), (QStringList{"old.db", "new.db", "pixel-backup.db"}));
    QCOMPARE(currentName(), QStringLiteral("new.db"));

    // A name that leads out of the data folder is refused with a warning; nothing is written.
    const int boxes = int(answerer.seen.size());
    driver.on[QStringLiteral("LocalDbSelForm")] = typeDbName(QStringLiteral("..backup"));
    select(node(QStringLiteral("pixel")));
    run("miTreeBackup");
    QCOMPARE(int(answerer.seen.size()), boxes + 1);
    QCOMPARE(answerer.seen.at(boxes).icon, QMessageBox::Warning);
    QCOMPARE(names(tree()->rootLocalDb), (QStringList{"old.db", "new.db", "pixel-backup.db"}));
    QVERIFY(!QFileInfo::exists(dataFile(QStringLiteral("..backup.db"))));
    QCOMPARE(currentName(), QStringLiteral("pixel"));
}

void TestMainTransfers::cancelledBackupKeepsWhatItWrote()
{
    // Large enough to be still running when the cancel comes.
    const QStringList many = makeBulkDb(QStringLiteral("big.db"), 3000);
    window = newWindow();
    ModalAnswerer answerer(QMessageBox::Ok);
    DialogDriver driver;
    driver.on[QStringLiteral("LocalDbSelForm")] = typeDbName(QStringLiteral("part.db"));
    driver.on[QStringLiteral("ProgressForm")] = cancel;
    select(node(QStringLiteral("big.db")));
    run("miTreeBackup");

    // The new database keeps what was committed before the cancel, and the user learns how much.
    QVERIFY(QFileInfo::exists(dataFile(QStringLiteral("part.db"))));
    const QStringList kept = localDbNames(dataFile(QStringLiteral("part.db")));
    QVERIFY2(kept.size() < many.size(), "the backup ended before the cancel");
    QCOMPARE(names(tree()->rootLocalDb), (QStringList{"big.db", "part.db"}));
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.at(0).icon, QMessageBox::Information);
    QCOMPARE(answerer.seen.at(0).text,
             QStringLiteral("Backup cancelled. The Local Database \"part.db\" keeps what was backed up before "
                            "the cancel: it now holds %1 contacts.")
                 .arg(kept.size()));
    QCOMPARE(currentName(), QStringLiteral("big.db"));
}

void TestMainTransfers::importFiles()
{
    window = newWindow();
    ModalAnswerer answerer(QMessageBox::Ok);
    DialogDriver driver;
    const QDir data(QStringLiteral(IMPORT_DATA_DIR));
    QVERIFY(QFile::copy(data.filePath(QStringLiteral("phone-2.1.vcf")), home->filePath(QStringLiteral("phone-2.1.vcf"))));
    QVERIFY(QFile::copy(data.filePath(QStringLiteral("google.csv")), home->filePath(QStringLiteral("people.txt"))));

    struct Answer
    {
        QString path, filter;
    } answer;
    QString startFolder;
    QString offeredFilters;
    const OpenFileChooser previous = setOpenFileChooser(
        [&](QWidget *, const QString &folder, const QString &filters, QString *chosen) {
            startFolder = folder;
            offeredFilters = filters;
            *chosen = answer.filter;
            return answer.path;
        });

    // A vCard file into a new database named after it.
    QString proposed;
    answer = {home->filePath(QStringLiteral("phone-2.1.vcf")), QStringLiteral("VCard Files(*.vcf)")};
    driver.on[QStringLiteral("LocalDbSelForm")] = [&](QDialog *dialog) {
        proposed = dialog->findChild<QComboBox *>(QStringLiteral("cbLocalDbNames"))->currentText();
        dialog->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
    };
    MainWindow::actImportFile->trigger();
    QCOMPARE(startFolder, QDir::homePath());
    QCOMPARE(offeredFilters, QStringLiteral("VCard Files(*.vcf);;CSV Files(*.csv)"));
    QCOMPARE(proposed, QStringLiteral("phone-2.1.vcf"));
    QVERIFY(!localDbNames(dataFile(QStringLiteral("phone-2.1.vcf.db"))).isEmpty());
    QCOMPARE(currentName(), QStringLiteral("phone-2.1.vcf.db"));

    // The CSV filter reads the file as CSV whatever its name says.
    answer = {home->filePath(QStringLiteral("people.txt")), QStringLiteral("CSV Files(*.csv)")};
    driver.on[QStringLiteral("LocalDbSelForm")] = typeDbName(QStringLiteral("csv.db"));
    MainWindow::actImportFile->trigger();
    QVERIFY(!localDbNames(dataFile(QStringLiteral("csv.db"))).isEmpty());
    QCOMPARE(currentName(), QStringLiteral("csv.db"));

    // A cancelled chooser ends the flow before any database is asked for.
    answer = {QString(), QStringLiteral("CSV Files(*.csv)")};
    driver.seen.clear();
    MainWindow::actImportFile->trigger();
    setOpenFileChooser(previous);
}

void TestMainTransfers::importIntoTheListedDatabase()
{
    makeDb(dataFile(QStringLiteral("alpha.db")), {"Ann Lee"});
    writeFile(home->filePath(QStringLiteral("two.vcf")),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nTITLE:CEO\r\nEND:VCARD\r\n"
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Day;Bob;;;\r\nFN:Bob Day\r\nEND:VCARD\r\n");
    window = newWindow();
    ModalAnswerer answerer(QMessageBox::Ok);
    DialogDriver driver;
    select(node(QStringLiteral("alpha.db")));
    QCOMPARE(total(), QStringLiteral("Total:1"));
    const OpenFileChooser previous =
        setOpenFileChooser([&](QWidget *, const QString &, const QString &, QString *chosen) {
            *chosen = QStringLiteral("VCard Files(*.vcf)");
            return home->filePath(QStringLiteral("two.vcf"));
        });
    driver.on[QStringLiteral("LocalDbSelForm")] = typeDbName(QStringLiteral("alpha.db"));
    MainWindow::actImportFile->trigger();
    setOpenFileChooser(previous);

    // The database that was listed is listed again: an edit from the list starts from what is
    // stored now.
    QCOMPARE(currentName(), QStringLiteral("alpha.db"));
    QCOMPARE(total(), QStringLiteral("Total:2"));
    auto *list = static_cast<ItemModelContacts *>(treeContacts()->model());
    QCOMPARE(list->contactAt(0)->fullName, QStringLiteral("Ann Lee"));
    QVERIFY(holdsValue(*list->contactAt(0), QStringLiteral("CEO")));
    QCOMPARE(list->contactAt(1)->fullName, QStringLiteral("Bob Day"));
}

// A home folder the user may not write to: the program runs, and an import into a new database
// says which folder could not be made and why, rather than that the file's folder is missing.
// Nothing is made.
void TestMainTransfers::importWhereNoDataFolderCanBeMade_data()
{
    QTest::addColumn<bool>("dataFolderMissing"); // else only its "data" is missing, and it is closed too
    QTest::newRow("no data folder, home closed") << true;
    QTest::newRow("no \"data\", data folder closed") << false;
}

void TestMainTransfers::importWhereNoDataFolderCanBeMade()
{
    QFETCH(bool, dataFolderMissing);
    writeFile(home->filePath(QStringLiteral("two.vcf")),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nEND:VCARD\r\n");
    window = newWindow();
    // Asking for the data folder makes it: its names are taken once, before anything is removed.
    const QString dataFolder = appDataDir().absolutePath();
    const QString databases = dataFolder + QStringLiteral("/data");
    const QString closed = dataFolderMissing ? home->path() : dataFolder;
    // The data folder lies some folders deep in the home folder: the first of them goes.
    const QString top = home->filePath(QDir(home->path()).relativeFilePath(dataFolder).section(QLatin1Char('/'), 0, 0));
    QVERIFY(QDir(dataFolderMissing ? top : databases).removeRecursively());
    // Everyone may pass through and read, only the owner (root) may write.
    const auto shut = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::ExeOther;
    for (QString at = closed; at != QFileInfo(home->path()).path(); at = QFileInfo(at).path())
        QVERIFY(QFile::setPermissions(at, shut));
    ModalAnswerer answerer(QMessageBox::Ok);
    DialogDriver driver;
    driver.on[QStringLiteral("LocalDbSelForm")] = typeDbName(QStringLiteral("new.db"));
    const OpenFileChooser previous =
        setOpenFileChooser([&](QWidget *, const QString &, const QString &, QString *chosen) {
            *chosen = QStringLiteral("VCard Files(*.vcf)");
            return home->filePath(QStringLiteral("two.vcf"));
        });
    {
        OrdinaryUser user;
        QVERIFY2(user.error().isEmpty(), qPrintable(user.error()));
        MainWindow::actImportFile->trigger();
    }
    setOpenFileChooser(previous);

    QCOMPARE(answerer.seen.size(), 1);
    const QString text = answerer.seen.first().text;
    QVERIFY2(text.contains(QStringLiteral("Failed to create Local Database. Error:The folder %1 could not be made: "
                                          "Permission denied")
                               .arg(QDir::toNativeSeparators(databases))),
             qPrintable(text));
    QCOMPARE(QFileInfo::exists(dataFolder), !dataFolderMissing);
    QVERIFY(!QFileInfo::exists(databases));
    QCOMPARE(names(tree()->rootLocalDb), QStringList());
}

void TestMainTransfers::importFromITunes_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("into a new database") << false << false;
    QTest::newRow("cancelled into a new database") << false << true;
    QTest::newRow("cancelled into an existing database") << true << true;
}

void TestMainTransfers::importFromITunes()
{
    QFETCH(bool, existing);
    QFETCH(bool, cancelled);
    makeDb(dataFile(QStringLiteral("mine.db")), {"Eve Moss"});
    QFile mine(dataFile(QStringLiteral("mine.db")));
    QVERIFY(mine.open(QIODevice::ReadOnly));
    const QByteArray before = mine.readAll();
    mine.close();

    // A backup without a device name, picked by hand; a cancelled import is made certain by
    // a backup large enough to be still reading when the cancel comes.
    const QString folder = home->filePath(QStringLiteral("backup"));
    const QDir data(QStringLiteral(IMPORT_DATA_DIR));
    auto text = [&](const QString &name) {
        QFile f(data.filePath(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    QString sql = text(QStringLiteral("itunes-addressbook-schema.sql")) + text(QStringLiteral("itunes-addressbook.sql"));
    if (cancelled)
        sql += QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
                              "INSERT INTO ABPerson (ROWID, First, Last) SELECT i, 'P' || i, 'Bulk' FROM n;");
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(backupfixture::execSql(QDir(folder).filePath(backupfixture::kAddressBook), sql), QString());

    window = newWindow();
    ModalAnswerer answerer(QMessageBox::Ok);
    DialogDriver driver;
    const DataSourceSelForm::FolderChooser previous = DataSourceSelForm::setFolderChooser([&] { return folder; });
    driver.on[QStringLiteral("DataSourceSelForm")] = [](QDialog *dialog) {
        QMetaObject::invokeMethod(dialog->findChild<QLabel *>(QStringLiteral("btnOpenOther")), "linkActivated",
                                  Q_ARG(QString, QStringLiteral("#")));
    };
    // The proposal taken as it stands, or an existing database typed over it.
    QString proposed;
    driver.on[QStringLiteral("LocalDbSelForm")] = [&](QDialog *dialog) {
        auto *names = dialog->findChild<QComboBox *>(QStringLiteral("cbLocalDbNames"));
        proposed = names->currentText();
        if (existing)
            names->setEditText(QStringLiteral("mine.db"));
        dialog->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
    };
    if (cancelled)
        driver.on[QStringLiteral("ProgressForm")] = cancel;
    select(&tree()->rootLocalDb);
    MainWindow::actFromiTunes->trigger();
    DataSourceSelForm::setFolderChooser(previous);

    QCOMPARE(proposed, QStringLiteral("Unknown Device"));
    const QString created = dataFile(QStringLiteral("Unknown Device.db"));
    if (!cancelled) {
        const QStringList imported = localDbNames(created);
        QVERIFY2(imported.contains(QStringLiteral("Bob Zero")), qPrintable(imported.join(',')));
        QCOMPARE(currentName(), QStringLiteral("Unknown Device.db"));
        return;
    }
    // No success was reported: the cancel came while the import ran.
    for (const ModalAnswerer::Seen &seen : answerer.seen)
        QVERIFY(seen.icon != QMessageBox::Information);
    QVERIFY(!QFileInfo::exists(created));
    QCOMPARE(names(tree()->rootLocalDb), QStringList{"mine.db"});
    QVERIFY(mine.open(QIODevice::ReadOnly));
    QCOMPARE(mine.readAll(), before);
}

int main(int argc, char **argv)
{
    TestMainTransfers test;
    return runTests(test, argc, argv, false);
}

#include "TestMainTransfers.moc"
