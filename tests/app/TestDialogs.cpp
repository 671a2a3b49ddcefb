/*
 * Tests the database-name dialog, the group dialog and the about box through their widgets and
 * their results. DialogDriver polls every 5 ms for the active modal widget. It acts once on the
 * dialog, clicks a chosen button on each message box and runs a closing step after each box. Each
 * test gets a fresh temporary HOME, and the catalogue is installed when it loads, so the texts are
 * compared in their English form. Modification times set with touch control the order in the
 * database list.
 */
#include "AboutUsForm.h"
#include "AppDataDir.h"
#include "GroupForm.h"
#include "LocalDb.h"
#include "LocalDbSelForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Drives one run of a dialog: `act` runs once the dialog is shown; every message box that opens
// over it is recorded and answered with `boxAnswer`; `after` runs when the last box has closed
// and must end the dialog (it is called again after every box).
class DialogDriver : public QObject
{
public:
    // The timer starts at construction, so the driver has to be created before the dialog's exec,
    // and it keeps polling inside that nested loop.
    DialogDriver(std::function<void(QDialog *)> act, QMessageBox::StandardButton boxAnswer,
                 std::function<void(QDialog *)> after)
        : act(std::move(act)), boxAnswer(boxAnswer), after(std::move(after))
    {
        connect(&timer, &QTimer::timeout, this, &DialogDriver::poll);
        timer.start(5);
    }
    QStringList boxes;

private:
    // A message box takes priority over the dialog beneath it. After a box is answered, the next
    // poll that finds the dialog still modal and visible calls after.
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            // A box can still be the active modal widget for a moment after it is clicked, and the
            // check on handled keeps it from being answered twice.
            if (box->isVisible() && !handled.contains(box)) {
                handled.append(box);
                boxes << box->text();
                box->button(boxAnswer)->click();
                pendingAfter = true;
            }
            return;
        }
        auto *dialog = qobject_cast<QDialog *>(modal);
        if (!dialog || !dialog->isVisible())
            return;
        // act runs only on the first sighting. If the dialog closes without showing a box, after
        // never runs.
        if (!acted) {
            acted = true;
            act(dialog);
        } else if (pendingAfter) {
            pendingAfter = false;
            after(dialog);
        }
    }
    std::function<void(QDialog *)> act;
    QMessageBox::StandardButton boxAnswer;
    std::function<void(QDialog *)> after;
    QTimer timer;
    // QPointer entries become null when their box is deleted, so a later box created at the same
    // address does not match an old one.
    QList<QPointer<QMessageBox>> handled;
    bool acted = false;
    bool pendingAfter = false;
};

// Clicks from a fresh event: a box that OK opens must not run inside the driver's own timer
// call, which Qt does not call again until it has returned.
void clickOk(QDialog *dialog)
{
    // The timer is parented to the dialog, so Qt drops the click if the dialog is destroyed first.
    QTimer::singleShot(0, dialog, [dialog] {
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnOK")), Qt::LeftButton);
    });
}

void cancel(QDialog *dialog)
{
    // Ends the dialog's exec with Rejected, which the tests read as cancelled or refused.
    dialog->reject();
}

// Writes one byte and sets the modification time ageSecs seconds in the past. A QVERIFY failure
// here returns from touch only; the test still records it as failed.
void touch(const QString &path, int ageSecs)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.flush();
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSecs), QFileDevice::FileModificationTime));
}

} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void databaseListOldestFirst();
    void databaseName_data();
    void databaseName();
    void databaseButtonsWhole_data();
    void databaseButtonsWhole();
    void groupChoice_data();
    void groupChoice();
    void groupsUnreadable();
    void aboutBox();

private:
    std::unique_ptr<QTemporaryDir> home;
    QTranslator catalogue;
};

void TestDialogs::initTestCase()
{
    // Cleared once, so that every test sees only the HOME that init sets and no XDG_DATA_HOME from
    // the outer environment.
    qunsetenv("XDG_DATA_HOME");
    if (catalogue.load(QStringLiteral(":/en.qm")))
        QCoreApplication::installTranslator(&catalogue);
}

void TestDialogs::init()
{
    home = std::make_unique<QTemporaryDir>();
    qputenv("HOME", home->path().toUtf8());
    // Called after each change of HOME and before any form reads the data directory.
    resetAppDataDirCache();
}

void TestDialogs::databaseListOldestFirst()
{
    const QDir data = LocalDb::dataDir();
    touch(data.filePath(QStringLiteral("young.db")), 10);
    touch(data.filePath(QStringLiteral("old.db")), 5000);
    touch(data.filePath(QStringLiteral("notes.txt")), 100);
    LocalDbSelForm form(nullptr, QStringLiteral("Backup of Ann"));
    auto *combo = form.findChild<QComboBox *>(QStringLiteral("cbLocalDbNames"));
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    // The empty entry comes first, then the .db files with the oldest first (5000 s before 10 s);
    // notes.txt is left out.
    QCOMPARE(items, (QStringList{QString(), "old.db", "young.db"}));
    // No entry is selected, yet the edit field shows the text passed to the constructor.
    QCOMPARE(combo->currentIndex(), -1);
    QCOMPARE(combo->currentText(), QStringLiteral("Backup of Ann"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Select one Database for backup"));
    QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(form.findChild<QPushButton *>(QStringLiteral("btnOK"))->text(), QStringLiteral("Confirm"));
}

void TestDialogs::databaseName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("warning");

    const QString blank = QStringLiteral("Select one Database or enter a new Database name");
    const QString invalid = QStringLiteral("Invalid Local Database name(can't contain \\ / : * ? \" < > |).");
    QTest::newRow("plain name") << "Family" << "Family.db" << QString();
    QTest::newRow("ends in .db") << "Family.db" << "Family.db" << QString();
    // The extension check is case-sensitive, so .DB still gets .db appended.
    QTest::newRow("capital extension") << "Family.DB" << "Family.DB.db" << QString();
    // Spaces are kept for names that are not blank, whereas three spaces alone count as blank.
    QTest::newRow("spaces kept") << " Family " << " Family .db" << QString();
    QTest::newRow("three spaces") << "   " << QString() << blank;
    QTest::newRow("empty first entry") << QString() << QString() << blank;
    QTest::newRow("colon") << "a:b" << QString() << invalid;
    QTest::newRow("slash") << "../escape" << QString() << invalid;
    QTest::newRow("backslash") << "a\\b" << QString() << invalid;
    QTest::newRow("pipe") << "a|b" << QString() << invalid;
}

void TestDialogs::databaseName()
{
    QFETCH(QString, typed);
    QFETCH(QString, result);
    QFETCH(QString, warning);
    LocalDbSelForm form(nullptr, QString());
    // A refused name keeps the dialog open; the driver then cancels it.
    DialogDriver driver(
        [&](QDialog *d) {
            auto *combo = d->findChild<QComboBox *>(QStringLiteral("cbLocalDbNames"));
            // The empty case picks the empty first entry instead of typing, which is how a user
            // would leave the choice blank.
            if (typed.isEmpty())
                combo->setCurrentIndex(0);
            else
                combo->setEditText(typed);
            clickOk(d);
        },
        QMessageBox::Ok, cancel);
    QCOMPARE(form.selectDbName(), result);
    QCOMPARE(driver.boxes, warning.isEmpty() ? QStringList() : QStringList{warning});
}

void TestDialogs::databaseButtonsWhole_data()
{
    QTest::addColumn<double>("fontScale");
    QTest::newRow("default font") << 1.0;
    QTest::newRow("larger font") << 1.8;
    QTest::newRow("much larger font") << 3.0;
}

// Confirm and Cancel show whole, below the name field and inside the dialog, whatever the font.
void TestDialogs::databaseButtonsWhole()
{
    QFETCH(double, fontScale);
    const QFont original = QApplication::font();
    QFont font = original;
    font.setPointSizeF(original.pointSizeF() * fontScale);
    // The font is set before the form is built so that its layout is computed at the larger size,
    // and it is restored once the form has been exposed.
    QApplication::setFont(font);
    LocalDbSelForm form(nullptr, QStringLiteral("Backup of Ann"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QApplication::setFont(original);

    const QWidget *combo = form.findChild<QComboBox *>(QStringLiteral("cbLocalDbNames"));
    const QRect comboRect(combo->mapTo(&form, QPoint()), combo->size());
    QVERIFY(combo->height() >= combo->sizeHint().height());
    for (const char *name : {"btnOK", "btnClose"}) {
        auto *button = form.findChild<QPushButton *>(QLatin1String(name));
        QVERIFY(button->isVisible());
        const QRect rect(button->mapTo(&form, QPoint()), button->size());
        QVERIFY2(button->height() >= button->sizeHint().height(), name);
        // A visible region equal to the whole rect means no part of the button is clipped or
        // covered.
        QVERIFY2(button->visibleRegion() == QRegion(button->rect()), name);
        QVERIFY2(form.rect().contains(rect), name);
        QVERIFY2(rect.top() > comboRect.bottom(), name);
    }
    // The form never shrinks below 423 by 156, even at the default font.
    QVERIFY(form.width() >= 423);
    QVERIFY(form.height() >= 156);
}

void TestDialogs::groupChoice_data()
{
    QTest::addColumn<QString>("typed"); // "<first>" leaves the first group as the dialog offers it
    QTest::addColumn<QMessageBox::StandardButton>("confirm");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("groupName");
    QTest::addColumn<QString>("groupOfId"); // the group whose id comes back; empty for 0
    QTest::addColumn<int>("questions");

    QTest::newRow("first group at once") << "<first>" << QMessageBox::Ok << true << "Family" << "Family" << 0;
    QTest::newRow("existing name") << "Work" << QMessageBox::Ok << true << "Work" << "Work" << 0;
    // Name matching is case-sensitive: "work" is kept as typed but gets id 0, as a new group does.
    QTest::newRow("other letter case") << "work" << QMessageBox::Ok << true << "work" << QString() << 0;
    QTest::newRow("new name trimmed") << "  Golf  " << QMessageBox::Ok << true << "Golf" << QString() << 0;
    // An empty name brings up one question. Yes accepts the dialog with id 0; No keeps it open,
    // and cancel then rejects it.
    QTest::newRow("empty, confirmed") << "" << QMessageBox::Yes << true << "" << QString() << 1;
    QTest::newRow("empty, not confirmed") << "" << QMessageBox::No << false << "" << QString() << 1;
}

void TestDialogs::groupChoice()
{
    QFETCH(QString, typed);
    QFETCH(QMessageBox::StandardButton, confirm);
    QFETCH(bool, accepted);
    QFETCH(QString, groupName);
    QFETCH(QString, groupOfId);
    QFETCH(int, questions);

    LocalDb db(home->filePath(QStringLiteral("groups.db")),
               QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
    db.create();
    db.ensureOpen();
    const qint64 work = db.findOrCreateGroup(QStringLiteral("Work"));
    // Work is created first, yet Family is listed first, which shows the list is ordered by name.
    const qint64 family = db.findOrCreateGroup(QStringLiteral("Family"));

    GroupForm form(&db, nullptr);
    auto *combo = form.findChild<QComboBox *>(QStringLiteral("cbGroups"));
    // Ordered by name; the first one fills the edit field.
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), QStringLiteral("Family"));
    QCOMPARE(combo->currentText(), QStringLiteral("Family"));

    DialogDriver driver(
        [&](QDialog *d) {
            if (typed != QLatin1String("<first>"))
                combo->lineEdit()->setText(typed);
            clickOk(d);
        },
        confirm, cancel);
    QCOMPARE(form.exec() == QDialog::Accepted, accepted);
    QCOMPARE(driver.boxes.size(), questions);
    if (questions)
        QCOMPARE(driver.boxes.at(0), QStringLiteral("Confirm to remove seleted member from the Group?"));
    if (!accepted)
        return;
    QCOMPARE(form.groupName, groupName);
    // Turns the group named in the row into the id saved at setup, or 0 when the row names none.
    const qint64 expectedId = groupOfId == QLatin1String("Work") ? work : groupOfId == QLatin1String("Family") ? family : 0;
    QCOMPARE(form.groupId, expectedId);
}

void TestDialogs::groupsUnreadable()
{
    // A file that is no database: the error box, then an empty list the user can still type into.
    const QString path = home->filePath(QStringLiteral("broken.db"));
    touch(path, 0);
    LocalDb db(path, QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
    QStringList boxes;
    // A plain timer is used because the error box opens while the form is being constructed,
    // before any dialog runs. Each box is clicked at once, so it is counted only once.
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxes << box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    timer.start(5);
    GroupForm form(&db, nullptr);
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.at(0).startsWith(QLatin1String("An Error Occurred.")));
    // After the error the list is empty, but the dialog is still built and can be typed into.
    QCOMPARE(form.findChild<QComboBox *>(QStringLiteral("cbGroups"))->count(), 0);
}

void TestDialogs::aboutBox()
{
    AboutUsForm about(nullptr);
    QCOMPARE(about.objectName(), QStringLiteral("AboutUsForm"));
    QCOMPARE(about.findChild<QLabel *>(QStringLiteral("lbProduct"))->text(), QStringLiteral("Quorvane v3.0.01"));
    QCOMPARE(about.findChild<QLabel *>(QStringLiteral("lbTitle"))->text(), QStringLiteral("About"));
    QVERIFY(about.findChild<QLabel *>(QStringLiteral("lbHomePage"))->openExternalLinks());
    QVERIFY(about.windowFlags() & Qt::FramelessWindowHint);
    // OK is expected to accept at once without a box, so cancel never runs and exec returns
    // Accepted.
    DialogDriver driver(clickOk, QMessageBox::Ok, cancel);
    QCOMPARE(about.exec(), int(QDialog::Accepted));
}

QTEST_MAIN(TestDialogs)
#include "TestDialogs.moc"
