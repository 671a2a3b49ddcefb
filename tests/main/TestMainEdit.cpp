#include "MainWindowFixture.h"

#include "ContactEditor.h"
#include "EditContactForm.h"
#include "ExportFileDialog.h"
#include "FullDisk.h"
#include "GroupForm.h"
#include "Sqlite3DB.h"

#include <QComboBox>
#include <QPrintPreviewDialog>

using namespace mainwintest;

namespace {

// Answers every modal dialog the flows open: message boxes (Yes when offered, else Ok; or No),
// the edit and group dialogs through the given handlers, and the print preview (closed).
class DialogDriver : public QObject
{
public:
    DialogDriver()
    {
        connect(&timer, &QTimer::timeout, this, &DialogDriver::poll);
        timer.start(5);
    }

    QStringList boxes; // "I:" information, "W:" warning, "C:" critical, "Q:" question
    QList<QMessageBox::StandardButton> defaults; // of each box, as boxes lists them; NoButton: none named
    bool answerNo = false;
    // Runs while a box is still open, before it is answered.
    std::function<void(QMessageBox *)> beforeAnswer;
    std::function<void(EditContactForm *)> onEdit;
    std::function<void(GroupForm *)> onGroup;
    int previews = 0;

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || handled.contains(modal))
            return;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            handled.append(box);
            const char *kind = box->icon() == QMessageBox::Information ? "I:"
                : box->icon() == QMessageBox::Warning                  ? "W:"
                : box->icon() == QMessageBox::Critical                 ? "C:"
                                                                       : "Q:";
            boxes << QLatin1String(kind) + box->text();
            defaults << (box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton);
            if (beforeAnswer)
                beforeAnswer(box);
            QAbstractButton *button = box->button(answerNo ? QMessageBox::No : QMessageBox::Yes);
            if (!button)
                button = box->button(QMessageBox::Ok);
            if (button)
                button->click();
        } else if (auto *edit = qobject_cast<EditContactForm *>(modal)) {
            handled.append(edit);
            if (onEdit)
                onEdit(edit);
            else
                edit->reject();
        } else if (auto *group = qobject_cast<GroupForm *>(modal)) {
            handled.append(group);
            if (onGroup)
                onGroup(group);
            else
                group->reject();
        } else if (auto *preview = qobject_cast<QPrintPreviewDialog *>(modal)) {
            handled.append(preview);
            ++previews;
            preview->reject();
        }
    }

    QTimer timer;
    QList<QPointer<QWidget>> handled;
};

// An edit-dialog handler that types the names and saves.
std::function<void(EditContactForm *)> typeName(const QString &first, const QString &last)
{
    return [=](EditContactForm *form) {
        auto *editor = form->findChild<ContactEditor *>(QStringLiteral("wdEditContact"));
        editor->name.txtFirstName->setText(first);
        editor->name.txtLastName->setText(last);
        form->findChild<QPushButton *>(QStringLiteral("btnSave"))->click();
    };
}

std::function<void(GroupForm *)> chooseGroup(const QString &name)
{
    return [=](GroupForm *form) {
        form->findChild<QComboBox *>(QStringLiteral("cbGroups"))->lineEdit()->setText(name);
        form->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
    };
}

QStringList storedNames(const QString &path, qint64 groupId = 0)
{
    LocalDb db(path, QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
    db.ensureOpen();
    QStringList list;
    for (const pim::Contact &c : db.contacts(groupId, QString()))
        list << c.fullName;
    list.sort();
    return list;
}

QStringList groupNames(const QString &path)
{
    LocalDb db(path, QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
    db.ensureOpen();
    QStringList list;
    for (const pim::Group &g : db.groups())
        list << g.name;
    return list;
}

// Every row of the contact and data tables as text: the same list before and after means that
// nothing was written to the file.
QStringList rowsOf(const QString &path)
{
    Sqlite3DB db;
    db.openThrow(path, 1); // read-only
    QStringList rows;
    for (const char *sql : {"select _id||'|'||ifnull(full_name,'') as r from contact order by _id",
                            "select _id||'|'||type||'|'||contact_id||'|'||ifnull(data1,'') as r from data order by _id"}) {
        Sqlite3Cursor cursor = db.queryThrow(Sqlite3Sql(sql));
        while (cursor.moveNext())
            rows << cursor.getText(QStringLiteral("r"));
    }
    return rows;
}

// How another program keeps the window's write from happening: it holds the file in a
// transaction (its statement begins it), or the file refuses the company "Acme" by a trigger,
// which fails the write part way, after earlier rows of the same edit were written. Released by
// ending the transaction or dropping the trigger.
class WriteBlocker
{
public:
    WriteBlocker(const QString &path, const QString &how) : how(how)
    {
        db.openThrow(path, 2); // read-write
        if (how == QLatin1String("trigger"))
            db.executeThrow(Sqlite3Sql("create trigger refuse before insert on data when new.data1 = 'Acme' "
                                       "begin select raise(abort, 'Acme is refused'); end"));
        else
            db.executeThrow(Sqlite3Sql(how));
    }
    void release()
    {
        if (how == QLatin1String("trigger"))
            db.executeThrow(Sqlite3Sql("drop trigger refuse"));
        db.close();
    }

private:
    QString how;
    Sqlite3DB db;
};

// "first last" of every contact record the simulated phone holds, sorted.
QStringList phoneNames(IPhoneSimulator &sim)
{
    QStringList list;
    const QJsonObject store = sim.readStore(kUdid);
    for (const QJsonValue &record : store) {
        const QJsonObject r = record.toObject();
        if (r.value(kEntityKey).toString() == QLatin1String("com.apple.contacts.Contact"))
            list << r.value("first name").toString() + QLatin1Char(' ') + r.value("last name").toString();
    }
    list.sort();
    return list;
}

} // namespace

// Export and print, and the flows that change contacts, end to end.
class TestMainEdit : public Fixture
{
    Q_OBJECT
private slots:
    void cleanup();
    void exportToEachFormat_data();
    void exportToEachFormat();
    void pdfExportThatFailsShowsAnError();
    void exportAsksBeforeReplacing_data();
    void exportAsksBeforeReplacing();
    void replaceQuestionWhileThePhoneGoes();
    void exportOnAFullDiskKeepsTheEarlierFile_data();
    void exportOnAFullDiskKeepsTheEarlierFile();
    void printPreviewOpensAndCloses();
    void localDatabaseEdits();
    void editTakesTheSelectedRow();
    void failedDeletionKeepsTheGroup();
    void failedWriteKeepsTheEditDialog_data();
    void failedWriteKeepsTheEditDialog();
    void deleteDatabaseFile();
    void deletingFromASearchResultKeepsTheSearch();
    void iPhoneEdits();
    void newContactThePhoneGivesNoIdentifier();
    void menuOfAnUnpluggedPhone_data();
    void menuOfAnUnpluggedPhone();

private:
    QString oldDb() const { return appDataDir().filePath(QStringLiteral("data/old.db")); }
    QString listed(int row) const { return treeContacts()->model()->index(row, 0).data().toString(); }
    void selectRows(const QList<int> &rows);
    void readInPhone(DialogDriver &driver);
};

void TestMainEdit::cleanup()
{
    setExportFileDialog({});
    Fixture::cleanup();
}

void TestMainEdit::selectRows(const QList<int> &rows)
{
    QItemSelectionModel *selection = treeContacts()->selectionModel();
    selection->clearSelection();
    for (int row : rows)
        selection->select(treeContacts()->model()->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TestMainEdit::readInPhone(DialogDriver &driver)
{
    sim.seedStore(kUdid, phoneStore());
    QVERIFY(sim.attach(kUdid, QStringLiteral("Ann's iPhone")));
    QTRY_COMPARE_WITH_TIMEOUT(names(tree()->rootDevice), QStringList{"Ann's iPhone"}, 20000);
    QTRY_COMPARE(total(), QStringLiteral("Total:1"));
    driver.boxes.clear();
}

void TestMainEdit::exportToEachFormat_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("marker");
    QTest::newRow("vCard") << 0 << "out" << "out.vcf" << QByteArray("BEGIN:VCARD");
    QTest::newRow("CSV") << 1 << "out" << "out.csv" << QByteArray("Gus");
    QTest::newRow("text") << 2 << "out" << "out.txt" << QByteArray("Gus");
    // A page goes into a folder of the chosen name, under that name.
    QTest::newRow("HTML") << 3 << "out" << "out.html/out.html" << QByteArray("<html");
    QTest::newRow("Word") << 4 << "out" << "out.doc/out.doc" << QByteArray("<html");
    // A typed extension stays, whatever the filter.
    QTest::newRow("vCard as .txt") << 0 << "out.txt" << "out.txt" << QByteArray("BEGIN:VCARD");
    QTest::newRow("PDF") << 5 << "out" << "out.pdf" << QByteArray("%PDF");
}

void TestMainEdit::exportToEachFormat()
{
    QFETCH(int, filter);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QByteArray, marker);
    storedFiles();
    window = newWindow();
    select(node("old.db"));
    QCOMPARE(total(), QStringLiteral("Total:3"));
    QString proposed;
    QStringList filters;
    setExportFileDialog([&](QWidget *, const QString &path, const QString &all, QString *chosen) {
        proposed = path;
        filters = all.split(QStringLiteral(";;"));
        *chosen = filters.value(filter);
        return home->filePath(typed);
    });
    DialogDriver driver;
    // No selected row: the whole node.
    MainWindow::actExport->trigger();
    QCOMPARE(filters, (QStringList{"VCard Files(*.vcf)", "CSV Files(*.csv)", "Text Files(*.txt)",
                                   "HTML files(*.html)", "Word files(*.doc)", "PDF files(*.pdf)"}));
    QVERIFY2(QRegularExpression(QRegularExpression::escape(QDir::homePath() + "/contacts(")
                                + "\\d{8}-\\d{6}\\)")
                 .match(proposed)
                 .hasMatch(),
             qPrintable(proposed));
    QTRY_VERIFY(!driver.boxes.isEmpty());
    QCOMPARE(driver.boxes, QStringList{"I:Successfully exported 3 contacts to File."});
    QFile file(home->filePath(written));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    QVERIFY(file.readAll().contains(marker));
    QCOMPARE(QDir(home->path()).entryList({"out*"}, QDir::AllEntries), QStringList{written.section('/', 0, 0)});
}

void TestMainEdit::pdfExportThatFailsShowsAnError()
{
    storedFiles();
    window = newWindow();
    select(node("old.db"));
    DialogDriver driver;
    const QString nowhere = home->filePath(QStringLiteral("missing/folder/out.pdf"));
    setExportFileDialog([&](QWidget *, const QString &, const QString &all, QString *chosen) {
        *chosen = all.split(QStringLiteral(";;")).last();
        return nowhere;
    });
    selectRows({1});
    MainWindow::actExport->trigger();
    QCOMPARE(driver.boxes.size(), 1);
    QVERIFY2(driver.boxes.at(0).startsWith("C:") && driver.boxes.at(0).contains("out.pdf"),
             qPrintable(driver.boxes.at(0)));
    QVERIFY(!QFileInfo::exists(nowhere));

    // The selected rows alone; an empty selection still writes its file, with 0.
    setExportFileDialog([&](QWidget *, const QString &, const QString &all, QString *chosen) {
        *chosen = all.split(QStringLiteral(";;")).last();
        return home->filePath(QStringLiteral("one.pdf"));
    });
    MainWindow::actExport->trigger();
    QCOMPARE(driver.boxes.value(1), QStringLiteral("I:Successfully exported 1 contacts to File."));
    QMetaObject::invokeMethod(window.get(), "miContactExport");
    QCOMPARE(driver.boxes.value(2), QStringLiteral("I:Successfully exported 1 contacts to File."));
    selectRows({});
    QMetaObject::invokeMethod(window.get(), "miContactExport");
    QCOMPARE(driver.boxes.value(3), QStringLiteral("I:Successfully exported 0 contacts to File."));
    QVERIFY(QFileInfo(home->filePath(QStringLiteral("one.pdf"))).size() > 0);

    // A cancelled dialog does nothing.
    setExportFileDialog([](QWidget *, const QString &, const QString &, QString *) { return QString(); });
    MainWindow::actExport->trigger();
    QCOMPARE(driver.boxes.size(), 4);
}

// The save dialog asks about the name as typed; the extension that the window adds to a name
// typed without one makes another name, which the dialog never asked about. An earlier file of
// that name, or the folder of an earlier page, is replaced only when the user says Yes to the
// window's own question (No by default); No writes nothing and shows no success.
void TestMainEdit::exportAsksBeforeReplacing_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("existing"); // what lies in the home folder before; "": nothing
    QTest::addColumn<bool>("answerNo");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("written"); // the file the export writes
    QTest::addColumn<QByteArray>("marker");
    const struct
    {
        const char *name;
        int filter;
        const char *typed, *existing, *written, *marker;
    } kinds[] = {{"vCard", 0, "old", "old.vcf", "old.vcf", "BEGIN:VCARD"},
                 {"CSV", 1, "list", "list.csv", "list.csv", "Gus"},
                 {"text", 2, "notes", "notes.txt", "notes.txt", "Gus"},
                 {"HTML", 3, "page", "page.html/", "page.html/page.html", "<html"},
                 {"Word", 4, "page", "page.doc/", "page.doc/page.doc", "<html"},
                 {"PDF", 5, "report", "report.pdf", "report.pdf", "%PDF"}};
    for (const auto &k : kinds) {
        for (const bool no : {true, false}) {
            QTest::addRow("%s, %s", k.name, no ? "No" : "Yes")
                << k.filter << k.typed << k.existing << no << true << k.written << QByteArray(k.marker);
        }
    }
    // The dialog asked about these names itself, or there is nothing to replace.
    QTest::newRow("vCard typed with its extension") << 0 << "old.vcf" << "old.vcf" << true << false << "old.vcf"
                                                    << QByteArray("BEGIN:VCARD");
    QTest::newRow("HTML typed with its extension") << 3 << "page.html" << "page.html/" << true << false
                                                   << "page.html/page.html" << QByteArray("<html");
    QTest::newRow("a new name") << 0 << "new" << "" << true << false << "new.vcf" << QByteArray("BEGIN:VCARD");
    QTest::newRow("a new name beside a file without extension") << 0 << "old" << "old" << true << false << "old.vcf"
                                                                << QByteArray("BEGIN:VCARD");
}

void TestMainEdit::exportAsksBeforeReplacing()
{
    QFETCH(int, filter);
    QFETCH(QString, typed);
    QFETCH(QString, existing);
    QFETCH(bool, answerNo);
    QFETCH(bool, asked);
    QFETCH(QString, written);
    QFETCH(QByteArray, marker);
    storedFiles();
    const QDir folder(home->filePath(QStringLiteral("exports")));
    QVERIFY(QDir().mkpath(folder.path()));
    if (existing.endsWith(QLatin1Char('/'))) {
        // The folder of an earlier page, with its page and a photo.
        const QString page = folder.filePath(existing + existing.chopped(1));
        writeFile(page, "the user's own");
        writeFile(folder.filePath(existing + QStringLiteral("photos/1.jpg")), "the user's own");
    } else if (!existing.isEmpty()) {
        writeFile(folder.filePath(existing), "the user's own");
    }
    const auto filesBelow = [&] {
        QMap<QString, QByteArray> files;
        QDirIterator it(folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            files.insert(folder.relativeFilePath(file.fileName()), file.open(QIODevice::ReadOnly) ? file.readAll() : "?");
        }
        return files;
    };
    const QMap<QString, QByteArray> before = filesBelow();
    window = newWindow();
    select(node("old.db"));
    setExportFileDialog([&](QWidget *, const QString &, const QString &all, QString *chosen) {
        *chosen = all.split(QStringLiteral(";;")).value(filter);
        return folder.filePath(typed);
    });
    DialogDriver driver;
    driver.answerNo = answerNo;
    MainWindow::actExport->trigger();

    QStringList expected;
    const QString question = QStringLiteral("Q:%1 already exists.\nDo you want to replace it?")
                                 .arg(QDir::toNativeSeparators(folder.filePath(existing.section(QLatin1Char('/'), 0, 0))));
    if (asked)
        expected << question;
    if (!(asked && answerNo))
        expected << QStringLiteral("I:Successfully exported 3 contacts to File.");
    QTRY_COMPARE(driver.boxes, expected);
    if (asked)
        QCOMPARE(driver.defaults.first(), QMessageBox::No);
    const QMap<QString, QByteArray> after = filesBelow();
    if (asked && answerNo) {
        QCOMPARE(after, before);
        return;
    }
    QVERIFY2(after.value(written).contains(marker), qPrintable(written));
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (it.key() != written)
            QCOMPARE(after.value(it.key()), it.value());
    }
}

// The question waits for the user while the window goes on: the phone whose contacts are being
// exported is unplugged meanwhile. The contacts it listed are written all the same.
void TestMainEdit::replaceQuestionWhileThePhoneGoes()
{
    window = newWindow();
    DialogDriver driver;
    readInPhone(driver);
    select(node("Ann's iPhone"));
    QCOMPARE(total(), QStringLiteral("Total:1"));
    writeFile(home->filePath(QStringLiteral("ann.vcf")), "the user's own");
    setExportFileDialog([&](QWidget *, const QString &, const QString &all, QString *chosen) {
        *chosen = all.split(QStringLiteral(";;")).value(0);
        return home->filePath(QStringLiteral("ann"));
    });
    driver.beforeAnswer = [&](QMessageBox *) {
        driver.beforeAnswer = nullptr;
        sim.detach(kUdid);
        QTRY_COMPARE_WITH_TIMEOUT(names(tree()->rootDevice), QStringList(), 20000);
    };
    MainWindow::actExport->trigger();
    QTRY_COMPARE(driver.boxes,
                 (QStringList{QStringLiteral("Q:%1 already exists.\nDo you want to replace it?")
                                  .arg(QDir::toNativeSeparators(home->filePath(QStringLiteral("ann.vcf")))),
                              QStringLiteral("I:Successfully exported 1 contacts to File.")}));
    QFile file(home->filePath(QStringLiteral("ann.vcf")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("Lee"));
    QVERIFY(window->isVisible());
}

// The window's message for an export that the disk cannot take: the file and the reason, never
// success; the earlier export of that name is still there.
void TestMainEdit::exportOnAFullDiskKeepsTheEarlierFile_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("written");
    QTest::newRow("vCard") << 0 << "out.vcf";
    QTest::newRow("HTML") << 3 << "out.html/out.html";
    QTest::newRow("PDF") << 5 << "out.pdf";
}

void TestMainEdit::exportOnAFullDiskKeepsTheEarlierFile()
{
    QFETCH(int, filter);
    QFETCH(QString, written);
    storedFiles();
    FullDisk disk(home->filePath(QStringLiteral("disk")));
    REQUIRE_FULL_DISK(disk);
    window = newWindow();
    select(node("old.db"));
    setExportFileDialog([&](QWidget *, const QString &, const QString &all, QString *chosen) {
        *chosen = all.split(QStringLiteral(";;")).value(filter);
        return disk.path() + QStringLiteral("/out");
    });
    DialogDriver driver;
    MainWindow::actExport->trigger();
    QTRY_COMPARE(driver.boxes, QStringList{"I:Successfully exported 3 contacts to File."});
    const QString path = disk.path() + QLatin1Char('/') + written;
    QFile earlier(path);
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    const QByteArray before = earlier.readAll();
    earlier.close();

    QVERIFY(disk.fill());
    // The name typed is the same, so the window asks first (the driver says Yes).
    MainWindow::actExport->trigger();
    QTRY_COMPARE(driver.boxes.size(), 3);
    QFile::remove(disk.path() + QStringLiteral("/filler"));
    QVERIFY2(driver.boxes.at(1).startsWith(QStringLiteral("Q:")), qPrintable(driver.boxes.at(1)));
    const QString box = driver.boxes.at(2);
    QVERIFY2(box.startsWith(QStringLiteral("C:")) && box.contains(QStringLiteral("The file %1").arg(disk.path()))
                 && box.contains(QStringLiteral("could not be written: No space left on device")),
             qPrintable(box));
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), before);
}

void TestMainEdit::printPreviewOpensAndCloses()
{
    storedFiles();
    window = newWindow();
    select(node("old.db"));
    select(node("old.db/Family"));
    DialogDriver driver;
    MainWindow::actPrint->trigger();
    QCOMPARE(driver.previews, 1);
    selectRows({0});
    MainWindow::actPrint->trigger();
    QCOMPARE(driver.previews, 2);
    QVERIFY(driver.boxes.isEmpty());
    QVERIFY(window->isVisible());
}

void TestMainEdit::localDatabaseEdits()
{
    storedFiles();
    window = newWindow();
    select(node("old.db"));
    DialogDriver driver;

    // A new contact is stored, listed last, current and shown.
    driver.onEdit = typeName(QStringLiteral("Ida"), QStringLiteral("Noor"));
    MainWindow::actNewContact->trigger();
    QCOMPARE(storedNames(oldDb()), (QStringList{"Fay Wong", "Gus Hart", "Hal Ames", "Ida Noor"}));
    QCOMPARE(total(), QStringLiteral("Total:4"));
    QCOMPARE(listed(3), QStringLiteral("Ida Noor"));
    QCOMPARE(treeContacts()->currentIndex().row(), 3);
    QVERIFY(driver.boxes.isEmpty());

    // Cancelled or unchanged edits write nothing.
    driver.onEdit = [](EditContactForm *form) { form->reject(); };
    MainWindow::actNewContact->trigger();
    driver.onEdit = [](EditContactForm *form) {
        form->findChild<QPushButton *>(QStringLiteral("btnSave"))->click();
    };
    selectRows({0});
    QMetaObject::invokeMethod(window.get(), "miContactEdit");
    QCOMPARE(storedNames(oldDb()).size(), 4);

    // Set group: the chosen rows join a new group; the node becomes current.
    driver.onGroup = chooseGroup(QStringLiteral("Work"));
    selectRows({0, 3});
    QMetaObject::invokeMethod(window.get(), "miContactSetGroup");
    QCOMPARE(driver.boxes, QStringList{"I:Successfuly set Contact Group"});
    QCOMPARE(groupNames(oldDb()), (QStringList{"Family", "Work"}));
    QCOMPARE(currentName(), QStringLiteral("old.db"));
    {
        LocalDb db(oldDb(), QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
        db.ensureOpen();
        const qint64 work = db.findOrCreateGroup(QStringLiteral("Work"));
        QCOMPARE(storedNames(oldDb(), work), (QStringList{"Fay Wong", "Ida Noor"}));
    }

    // Delete rows: confirmed, then the list is read again.
    driver.boxes.clear();
    selectRows({1});
    MainWindow::actDelete->trigger();
    QCOMPARE(driver.boxes,
             (QStringList{"Q:Confirm to delete selected contacts?", "I:Successfully deleted contact."}));
    QCOMPARE(storedNames(oldDb()), (QStringList{"Fay Wong", "Hal Ames", "Ida Noor"}));
    QCOMPARE(total(), QStringLiteral("Total:3"));

    // Answering No deletes nothing.
    driver.boxes.clear();
    driver.answerNo = true;
    selectRows({0});
    MainWindow::actDelete->trigger();
    QCOMPARE(driver.boxes, QStringList{"Q:Confirm to delete selected contacts?"});
    QCOMPARE(storedNames(oldDb()).size(), 3);
    driver.answerNo = false;

    // Delete a group: its members and the group row go; the database node becomes current.
    driver.boxes.clear();
    select(node("old.db/Family"));
    selectRows({});
    MainWindow::actDelete->trigger();
    QCOMPARE(driver.boxes, (QStringList{"Q:Confirm to delete the Group?", "I:Successfully deleted contact."}));
    QCOMPARE(storedNames(oldDb()), (QStringList{"Fay Wong", "Ida Noor"}));
    QCOMPARE(groupNames(oldDb()), QStringList{"Work"});
    QCOMPARE(currentName(), QStringLiteral("old.db"));
    QCOMPARE(names(*node("old.db")), QStringList{"Work"});
}

void TestMainEdit::editTakesTheSelectedRow()
{
    storedFiles();
    window = newWindow();
    select(node("old.db"));
    DialogDriver driver;
    QString edited;
    driver.onEdit = [&](EditContactForm *form) {
        edited = form->findChild<ContactEditor *>(QStringLiteral("wdEditContact"))->name.txtFirstName->text();
        typeName(QStringLiteral("Hank"), QStringLiteral("Ames"))(form);
    };
    // The current index stays on the first row while the third alone is selected.
    treeContacts()->selectionModel()->setCurrentIndex(treeContacts()->model()->index(0, 0),
                                                       QItemSelectionModel::NoUpdate);
    selectRows({2});
    QCOMPARE(treeContacts()->currentIndex().row(), 0);
    QMetaObject::invokeMethod(window.get(), "miContactEdit");
    QCOMPARE(edited, QStringLiteral("Hal"));
    QCOMPARE(storedNames(oldDb()), (QStringList{"Fay Wong", "Gus Hart", "Hank Ames"}));
    QCOMPARE(listed(2), QStringLiteral("Hank Ames"));
    QCOMPARE(listed(0), QStringLiteral("Fay Wong"));

    // Two selected rows: no edit.
    edited.clear();
    selectRows({0, 1});
    QMetaObject::invokeMethod(window.get(), "miContactEdit");
    QVERIFY(edited.isEmpty());
}

void TestMainEdit::failedDeletionKeepsTheGroup()
{
    storedFiles();
    {
        // The file refuses every deletion of a contact.
        Sqlite3DB db;
        db.openThrow(oldDb(), 2); // read-write
        db.executeThrow(Sqlite3Sql("create trigger keep before delete on contact "
                                   "begin select raise(abort, 'contacts are kept'); end"));
    }
    window = newWindow();
    select(node("old.db"));
    select(node("old.db/Family"));
    DialogDriver driver;
    MainWindow::actDelete->trigger();
    QCOMPARE(driver.boxes.size(), 2);
    QVERIFY2(driver.boxes.at(1).startsWith("C:") && driver.boxes.at(1).contains("contacts are kept"),
             qPrintable(driver.boxes.at(1)));
    QCOMPARE(groupNames(oldDb()), QStringList{"Family"});
    QCOMPARE(storedNames(oldDb()).size(), 3);
    QCOMPARE(currentName(), QStringLiteral("Family"));
}

// The write of an edit fails (the file is locked by another program past the wait, or refuses
// a row part way): the error box shows over the still-open dialog with every typed field in it,
// nothing of the edit stays in the file; Apply again writes the edit once, Cancel writes nothing.
void TestMainEdit::failedWriteKeepsTheEditDialog_data()
{
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<QString>("blocker");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("retry");
    // Every statement waits for a file held in an exclusive transaction, the duplicate-name check
    // of a new contact too, so a new contact meets a write lock, under which reads go on.
    QTest::newRow("edit, locked, retry") << false << "begin exclusive" << "database is locked" << true;
    QTest::newRow("edit, locked, cancel") << false << "begin exclusive" << "database is locked" << false;
    QTest::newRow("new, locked, retry") << true << "begin immediate" << "database is locked" << true;
    QTest::newRow("new, locked, cancel") << true << "begin immediate" << "database is locked" << false;
    QTest::newRow("edit, refused part way, retry") << false << "trigger" << "Acme is refused" << true;
    QTest::newRow("new, refused part way, retry") << true << "trigger" << "Acme is refused" << true;
}

void TestMainEdit::failedWriteKeepsTheEditDialog()
{
    QFETCH(bool, isNew);
    QFETCH(QString, blocker);
    QFETCH(QString, reason);
    QFETCH(bool, retry);
    storedFiles();
    window = newWindow();
    select(node("old.db"));
    const QStringList before = rowsOf(oldDb());
    const QString first = isNew ? QStringLiteral("Ida") : QStringLiteral("Hank");
    const QString last = isNew ? QStringLiteral("Noor") : QStringLiteral("Ames");
    auto blocked = std::make_unique<WriteBlocker>(oldDb(), blocker);

    DialogDriver driver;
    bool openAfterError = false;
    QStringList keptAfterError;
    QStringList rowsAfterError;
    QString releaseError;
    driver.onEdit = [&](EditContactForm *form) {
        auto *editor = form->findChild<ContactEditor *>(QStringLiteral("wdEditContact"));
        editor->name.txtFirstName->setText(first);
        editor->name.txtLastName->setText(last);
        editor->organization.txtCompany->setText(QStringLiteral("Acme"));
        // Pressed from the dialog's own loop, so that the driver answers the boxes it opens.
        QTimer::singleShot(0, form, [&, form, editor] {
            form->findChild<QPushButton *>(QStringLiteral("btnSave"))->click();
            openAfterError = form->isVisible();
            keptAfterError = QStringList{editor->name.txtFirstName->text(), editor->name.txtLastName->text(),
                                         editor->organization.txtCompany->text()};
            try {
                // Also fails while the window still holds the file.
                blocked->release();
                rowsAfterError = rowsOf(oldDb());
            } catch (const std::exception &e) {
                releaseError = QString::fromUtf8(e.what());
            }
            form->findChild<QPushButton *>(retry ? QStringLiteral("btnSave") : QStringLiteral("btnCancel"))->click();
            // A retry that failed again keeps the dialog: closed here, so that the test ends.
            if (form->isVisible())
                form->reject();
        });
    };
    if (isNew) {
        MainWindow::actNewContact->trigger();
    } else {
        selectRows({2}); // Hal Ames
        QMetaObject::invokeMethod(window.get(), "miContactEdit");
    }

    QVERIFY2(driver.boxes.value(0).startsWith("C:") && driver.boxes.value(0).contains(reason),
             qPrintable(driver.boxes.join('|')));
    QVERIFY(openAfterError);
    QVERIFY2(releaseError.isEmpty(), qPrintable(releaseError));
    QCOMPARE(keptAfterError, (QStringList{first, last, "Acme"}));
    QCOMPARE(rowsAfterError, before);
    if (!retry) {
        QCOMPARE(driver.boxes, (QStringList{driver.boxes.value(0), "Q:Discard the editing?"}));
        QCOMPARE(rowsOf(oldDb()), before);
        QCOMPARE(total(), QStringLiteral("Total:3"));
        return;
    }
    QCOMPARE(driver.boxes.size(), 1);
    const QString full = first + QLatin1Char(' ') + last;
    QStringList expected{"Fay Wong", "Gus Hart", full};
    if (isNew)
        expected.insert(2, QStringLiteral("Hal Ames"));
    QCOMPARE(storedNames(oldDb()), expected);
    LocalDb db(oldDb(), QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
    db.ensureOpen();
    const pim::Contact stored = db.contact(db.findContactByName(full));
    QCOMPARE(stored.entities.value(pim::ENTITY_NAME).size(), 1);
    QCOMPARE(stored.entities.value(pim::ENTITY_ORGANIZATION).size(), 1);
    QCOMPARE(stored.entities.value(pim::ENTITY_ORGANIZATION).first().values.value("data1").toString(),
             QStringLiteral("Acme"));
    QCOMPARE(rowsOf(oldDb()).size(), before.size() + (isNew ? 3 : 1));
    QCOMPARE(total(), isNew ? QStringLiteral("Total:4") : QStringLiteral("Total:3"));
    QCOMPARE(listed(isNew ? 3 : 2), full);
}

void TestMainEdit::deleteDatabaseFile()
{
    storedFiles();
    window = newWindow();
    select(node("new.db"));
    DialogDriver driver;
    driver.answerNo = true;
    MainWindow::actDelete->trigger();
    QVERIFY(QFileInfo::exists(appDataDir().filePath(QStringLiteral("data/new.db"))));
    driver.answerNo = false;
    driver.boxes.clear();
    MainWindow::actDelete->trigger();
    QCOMPARE(driver.boxes, (QStringList{"Q:Confirm to delete this Local Database?",
                                        "I:Successfully deleted Local Database."}));
    QVERIFY(!QFileInfo::exists(appDataDir().filePath(QStringLiteral("data/new.db"))));
    QCOMPARE(names(tree()->rootLocalDb), QStringList{"old.db"});
}

void TestMainEdit::deletingFromASearchResultKeepsTheSearch()
{
    storedFiles();
    window = newWindow();
    select(node("old.db"));
    DialogDriver driver;
    auto *keyword = window->findChild<QLineEdit *>(QStringLiteral("txtKeyword"));
    auto *label = window->findChild<QLabel *>(QStringLiteral("lbDisplayKeyword"));
    keyword->setText(QStringLiteral("ha"));
    QTest::keyClick(keyword, Qt::Key_Return);
    QCOMPARE(total(), QStringLiteral("Total:2"));

    selectRows({0}); // Gus Hart
    MainWindow::actDelete->trigger();
    QCOMPARE(driver.boxes,
             (QStringList{"Q:Confirm to delete selected contacts?", "I:Successfully deleted contact."}));
    QCOMPARE(storedNames(oldDb()), (QStringList{"Fay Wong", "Hal Ames"}));
    // The list is still the search result that the label names.
    QCOMPARE(total(), QStringLiteral("Total:1"));
    QCOMPARE(listed(0), QStringLiteral("Hal Ames"));
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), QStringLiteral("Keyword:ha"));

    // A list emptied by choosing a root is no search result.
    select(node("Local Databases"));
    QCOMPARE(total(), QStringLiteral("Total:0"));
    QVERIFY(!label->isVisible());
}

void TestMainEdit::iPhoneEdits()
{
    window = newWindow();
    DialogDriver driver;
    readInPhone(driver);
    const QString cache = appDataDir().filePath(QStringLiteral("ios_cache/") + kUdid);

    // A new contact reaches the phone.
    driver.onEdit = typeName(QStringLiteral("Zed"), QStringLiteral("Quill"));
    MainWindow::actNewContact->trigger();
    QTRY_COMPARE(phoneNames(sim), (QStringList{"Ann Lee", "Zed Quill"}));
    QCOMPARE(total(), QStringLiteral("Total:2"));
    QVERIFY(sim.problems(kUdid).isEmpty());

    // An edit reaches it.
    driver.onEdit = typeName(QStringLiteral("Anna"), QStringLiteral("Lee"));
    selectRows({0});
    QMetaObject::invokeMethod(window.get(), "miContactEdit");
    QCOMPARE(phoneNames(sim), (QStringList{"Anna Lee", "Zed Quill"}));
    QCOMPARE(storedNames(cache), (QStringList{"Anna Lee", "Zed Quill"}));

    // A group is set in the cache alone.
    driver.onGroup = chooseGroup(QStringLiteral("Work"));
    selectRows({1});
    QMetaObject::invokeMethod(window.get(), "miContactSetGroup");
    QCOMPARE(groupNames(cache), QStringList{"Work"});
    QCOMPARE(phoneNames(sim), (QStringList{"Anna Lee", "Zed Quill"}));

    // Deleting rows reaches the phone.
    driver.boxes.clear();
    selectRows({1});
    MainWindow::actDelete->trigger();
    QCOMPARE(driver.boxes.last(), QStringLiteral("I:Successfully deleted contact."));
    QCOMPARE(phoneNames(sim), QStringList{"Anna Lee"});

    // A failed send: the error, then the phone is read again and its state replaces the edit.
    QVERIFY(sim.setSwitches(kUdid, {{"cancel", "busy"}}));
    driver.boxes.clear();
    driver.onEdit = typeName(QStringLiteral("Bea"), QStringLiteral("Lee"));
    selectRows({0});
    QMetaObject::invokeMethod(window.get(), "miContactEdit");
    QTRY_COMPARE_WITH_TIMEOUT(listed(0), QStringLiteral("Anna Lee"), 20000);
    QCOMPARE(names(tree()->rootDevice), QStringList{"Ann's iPhone"});
    QVERIFY2(driver.boxes.value(0).startsWith("C:"), qPrintable(driver.boxes.join('|')));
    QCOMPARE(phoneNames(sim), QStringList{"Anna Lee"});
    QCOMPARE(storedNames(cache), QStringList{"Anna Lee"});
    QVERIFY(sim.setSwitches(kUdid, {{"cancel", QJsonValue()}}));

    // Delete all of the iPhone.
    driver.boxes.clear();
    select(node("Ann's iPhone"));
    selectRows({});
    MainWindow::actDelete->trigger();
    QCOMPARE(driver.boxes.first(), QStringLiteral("Q:Confirm to clear all contacts of the iPhone \"Ann's iPhone\"?"));
    QCOMPARE(phoneNames(sim), QStringList());
    QCOMPARE(total(), QStringLiteral("Total:0"));

    // The phone's unplug during the edit dialog waits: the node and its database stay until the
    // flow has sent the edit, then the node goes.
    QStringList devicesDuringEdit;
    driver.onEdit = [&](EditContactForm *form) {
        QMetaObject::invokeMethod(window.get(), "iosDeviceDisconnected", Qt::QueuedConnection,
                                  Q_ARG(QString, kUdid));
        QCoreApplication::processEvents();
        devicesDuringEdit = names(tree()->rootDevice);
        typeName(QStringLiteral("Kit"), QStringLiteral("Moe"))(form);
    };
    MainWindow::actNewContact->trigger();
    QCOMPARE(devicesDuringEdit, QStringList{"Ann's iPhone"});
    QCOMPARE(phoneNames(sim), QStringList{"Kit Moe"});
    QCOMPARE(names(tree()->rootDevice), QStringList());
    QCOMPARE(total(), QStringLiteral("Total:0"));
}

void TestMainEdit::newContactThePhoneGivesNoIdentifier()
{
    window = newWindow();
    DialogDriver driver;
    readInPhone(driver);
    // The phone stores the new contact but its answer leaves out the identifier it gave.
    QVERIFY(sim.setSwitches(kUdid, {{"forget_contact_remap", true}}));
    driver.onEdit = typeName(QStringLiteral("Zed"), QStringLiteral("Quill"));
    MainWindow::actNewContact->trigger();

    // The user is told, then the phone is read again: no success, and the cache names each
    // contact by the phone's own identifier.
    QVERIFY2(driver.boxes.value(0).startsWith("C:")
                 && driver.boxes.value(0).contains("its changes were not sent: \"Zed Quill\""),
             qPrintable(driver.boxes.join('|')));
    QTRY_COMPARE_WITH_TIMEOUT(names(tree()->rootDevice), QStringList{"Ann's iPhone"}, 20000);
    QTRY_COMPARE(total(), QStringLiteral("Total:2"));
    QStringList cached;
    LocalDb db(appDataDir().filePath(QStringLiteral("ios_cache/") + kUdid),
               QSharedPointer<AbsContactCombineRule>(new IOSContactCombineRule));
    db.ensureOpen();
    for (const pim::Contact &c : db.contacts(0, QString()))
        cached << c.srcId + QLatin1Char('=') + c.fullName;
    cached.sort();
    QStringList onPhone;
    const QJsonObject store = sim.readStore(kUdid);
    for (auto it = store.constBegin(); it != store.constEnd(); ++it) {
        const QJsonObject r = it.value().toObject();
        if (r.value(kEntityKey).toString() == QLatin1String("com.apple.contacts.Contact"))
            onPhone << it.key() + QLatin1Char('=') + r.value("first name").toString() + QLatin1Char(' ')
                    + r.value("last name").toString();
    }
    onPhone.sort();
    QCOMPARE(cached, onPhone);
    QCOMPARE(onPhone.size(), 2);
}

void TestMainEdit::menuOfAnUnpluggedPhone_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("entry");
    QTest::newRow("tree menu") << "tree" << "Delete Contact";
    QTest::newRow("contact menu") << "contact" << "Delete selected contacts";
    QTest::newRow("File menu") << "File" << "Delete Contact";
}

void TestMainEdit::menuOfAnUnpluggedPhone()
{
    QFETCH(QString, menu);
    QFETCH(QString, entry);
    window = newWindow();
    DialogDriver driver;
    readInPhone(driver);
    sim.seedStore(kUdid2, QJsonObject{{"800", contactRecord(QStringLiteral("Cy"), QStringLiteral("Twombly"))}});
    QVERIFY(sim.attach(kUdid2, QStringLiteral("Bob's iPhone")));
    QTRY_COMPARE_WITH_TIMEOUT(names(tree()->rootDevice), (QStringList{"Ann's iPhone", "Bob's iPhone"}), 20000);
    QTRY_COMPARE(total(), QStringLiteral("Total:1"));
    QCOMPARE(currentName(), QStringLiteral("Bob's iPhone"));
    selectRows(menu == QLatin1String("contact") ? QList<int>{0} : QList<int>{});
    driver.boxes.clear();

    // The menu is opened on Bob's iPhone, which is unplugged while the menu is open: Ann's
    // iPhone becomes current. Then the entry is chosen (the menu hides first, as it does).
    auto unplugAndChoose = [&](QMenu *open, QAction *chosen) {
        auto hide = qScopeGuard([open] { open->hide(); });
        QVERIFY(sim.detach(kUdid2));
        QTRY_COMPARE_WITH_TIMEOUT(names(tree()->rootDevice), QStringList{"Ann's iPhone"}, 10000);
        QCOMPARE(currentName(), QStringLiteral("Ann's iPhone"));
        QVERIFY(chosen && chosen->isEnabled());
        open->hide();
        chosen->trigger();
    };
    auto entryOf = [&](QMenu *open) {
        for (QAction *action : open->actions()) {
            if (action->text() == entry)
                return action;
        }
        return static_cast<QAction *>(nullptr);
    };
    if (menu == QLatin1String("File")) {
        QMenu *file = window->menuBar()->actions().at(0)->menu();
        file->popup(QPoint(10, 10));
        unplugAndChoose(file, entryOf(file));
    } else {
        QTreeView *view = menu == QLatin1String("tree") ? treeMain() : treeContacts();
        bool opened = false;
        QTimer::singleShot(0, [&] {
            auto *open = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(open);
            opened = true;
            unplugAndChoose(open, entryOf(open));
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
        QApplication::sendEvent(view->viewport(), &event);
        QVERIFY(opened);
    }
    // Nothing reached Ann's iPhone; the user learns why nothing happened.
    QCOMPARE(phoneNames(sim), QStringList{"Ann Lee"});
    QCOMPARE(driver.boxes,
             QStringList{"W:The phone was disconnected before the action could start. Nothing was changed."});
    QCOMPARE(total(), QStringLiteral("Total:1"));
    QCOMPARE(listed(0), QStringLiteral("Ann Lee"));
}

int main(int argc, char **argv)
{
    TestMainEdit test;
    return runTests(test, argc, argv, false);
}

#include "TestMainEdit.moc"
