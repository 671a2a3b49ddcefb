/*
 * Checks ContactsPrinter by printing to temporary PDF files and reading them back with the
 * pdftotext and pdfinfo tools. It covers how many cards and pages a PDF holds, which lines a card
 * shows and in what order, and failed writes: a missing folder, a full disk, a file-size limit,
 * and a folder closed to new files. It also checks the preview dialog's title, size and modality.
 * Where a write fails, the error must name the file and the system's reason, and the disk must
 * keep exactly the earlier complete file. There is no QTEST_MAIN; newTestContactsPrinter hands out
 * an instance.
 */
#include "ContactsPrinter.h"
#include "ExportFixtures.h"
#include "FullDisk.h"
#include "OrdinaryUser.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <stdexcept>

using namespace pim;

class TestContactsPrinter : public QObject
{
    Q_OBJECT

private slots:
    void pdfHoldsEveryCard_data();
    void pdfHoldsEveryCard();
    void cardShowsItsLines();
    void birthdayThatIsNoDate();
    void pdfThatCannotBeWritten();
    void failedPdfKeepsTheEarlierFile_data();
    void failedPdfKeepsTheEarlierFile();
    void pdfInAFolderClosedToNewFiles_data();
    void pdfInAFolderClosedToNewFiles();
    void previewOpensAndCloses();
};

namespace {

// pdftotext and pdfinfo come from poppler-utils, which the test script installs.
QString runTool(const QString &tool, const QStringList &args)
{
    QProcess p;
    p.start(tool, args);
    // If the tool does not start, does not finish within 30 s, or exits non-zero, the result is a
    // message naming the tool and its error output. Any check on the text then fails and shows
    // that message.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("%1 failed: %2").arg(tool, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString pdfText(const QString &path)
{
    // "-layout" keeps the page layout, and "-" sends the text to standard output.
    return runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
}

int pdfPages(const QString &path)
{
    // The page count is read from pdfinfo's "Pages:" line. Without that line, for example when the
    // tool failed, the result is -1, which matches no expected count.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(runTool(QStringLiteral("pdfinfo"), {path}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The text of the one card c printed to a PDF, runs of white space as one space.
QString printedCard(const Contact &c)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("card.pdf"));
    ContactsPrinter printer;
    // Unless exactly one card is reported, the result contains none of the lines a test looks for.
    if (printer.printToPdf({c}, path) != 1)
        return QStringLiteral("no card printed");
    QString text = pdfText(path);
    // Layout spacing is collapsed, so "Home:   3333" across columns compares as "Home: 3333".
    text.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
    return text;
}

QList<Contact> cards(int n)
{
    QList<Contact> list;
    // The names are "Card0 Person" onwards and the ids start at 1. The last of 80 cards is "Card79
    // Person".
    for (int i = 0; i < n; ++i)
        list << namedContact(i + 1, QStringLiteral("Card%1").arg(i), QStringLiteral("Person"));
    return list;
}

} // namespace

void TestContactsPrinter::pdfHoldsEveryCard_data()
{
    QTest::addColumn<int>("contacts");
    QTest::addColumn<int>("pages");
    // Even an empty list gives one page. At eight cards a page, 9 cards need 2 pages and 17 need
    // 3.
    QTest::newRow("none") << 0 << 1;
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("eight fill a page") << 8 << 1;
    QTest::newRow("nine") << 9 << 2;
    QTest::newRow("seventeen") << 17 << 3;
}

void TestContactsPrinter::pdfHoldsEveryCard()
{
    QFETCH(int, contacts);
    QFETCH(int, pages);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cards.pdf"));
    ContactsPrinter printer;
    // printToPdf returns the number of cards printed.
    QCOMPARE(printer.printToPdf(cards(contacts), path), contacts);
    QCOMPARE(pdfPages(path), pages);
    const QString text = pdfText(path);
    // The list is rebuilt from the same names, so each full name can be looked up in the text.
    for (const Contact &c : cards(contacts))
        QVERIFY2(text.contains(c.fullName), qPrintable(c.fullName + QStringLiteral(" missing in: ") + text));
}

void TestContactsPrinter::cardShowsItsLines()
{
    Contact c = namedContact(1, QStringLiteral("\u00c5sa"), QStringLiteral("Berg"));
    c.entities[ENTITY_ORGANIZATION] << entity({{"data1", "Acme"}, {"data4", "Boss"}, {"data5", "Sales"}});
    // Only the event of type 3 is printed, as the birthday. The 2001 event must not appear.
    c.entities[ENTITY_EVENT] << entity({{"data1", "2001-02-03T00:00:00"}, {"data2", 1}})
                             << entity({{"data1", "1980-05-17T00:00:00"}, {"data2", 3}});
    // Six phones are stored in the order 4444, 9999, 3333, 1111, 8888, 2222. The expected text
    // shows 1111, 2222, 3333, 4444 under their labels, and neither 9999 nor 8888. Both the choice
    // and the order therefore follow the type in data2, not the stored order.
    c.entities[ENTITY_PHONE] << entity({{"data1", "4444"}, {"data2", 3}}) << entity({{"data1", "9999"}, {"data2", 6}})
                             << entity({{"data1", "3333"}, {"data2", 1}}) << entity({{"data1", "1111"}, {"data2", 2}})
                             << entity({{"data1", "8888"}, {"data2", 9}}) << entity({{"data1", "2222"}, {"data2", 12}});
    c.entities[ENTITY_EMAIL] << entity({{"data1", "asa@example.com"}});
    c.entities[ENTITY_POSTAL] << entity({{"data4", "1 Main St"}, {"data7", "Shelbyville"}, {"data8", "IL"}});
    c.entities[ENTITY_NOTE] << entity({{"data1", "not on the card"}});

    const QString text = printedCard(c);
    // The date follows the machine's locale, so the expected line is built the same way.
    const QString date = QLocale::system().toString(QDate(1980, 5, 17), QLocale::ShortFormat);
    const QStringList inOrder{"\u00c5sa Berg", "Boss Sales Acme", "Birthday: " + date, "Mobile: 1111", "Main: 2222",
                              "Home: 3333", "Work: 4444", "E-Mail: asa@example.com", "Address: 1 Main St",
                              "Shelbyville, IL"};
    // Each line is searched from the end of the previous match, which enforces the order. If
    // "Home: 3333" came before "Mobile: 1111", the search for it would start past it and fail.
    int at = 0;
    for (const QString &line : inOrder) {
        const int found = int(text.indexOf(line, at));
        QVERIFY2(found >= 0, qPrintable(line + QStringLiteral(" not in order in: ") + text));
        at = found + int(line.size());
    }
    // four phones at most, no other event, no note
    for (const char *absent : {"9999", "8888", "2001", "not on the card"})
        QVERIFY2(!text.contains(QLatin1String(absent)), absent);
}

// A birthday kept as text (no year, as the CSV export writes it) is printed as it is stored.
void TestContactsPrinter::birthdayThatIsNoDate()
{
    Contact c = namedContact(1, QStringLiteral("Cy"), QStringLiteral("Twombly"));
    c.entities[ENTITY_EVENT] << entity({{"data1", "--05-17"}, {"data2", 3}});
    const QString text = printedCard(c);
    QVERIFY2(text.contains(QStringLiteral("Birthday: --05-17")), qPrintable(text));
}

void TestContactsPrinter::pdfThatCannotBeWritten()
{
    QTemporaryDir dir;
    // The folder "missing" does not exist. The print must throw and create neither the file nor
    // the folder.
    const QString path = dir.filePath(QStringLiteral("missing/cards.pdf"));
    ContactsPrinter printer;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, printer.printToPdf(cards(3), path));
    QVERIFY(!QFile::exists(path));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing"))));
}

// The PDF engine takes no notice of a failed write: the printer must, and the earlier complete
// file stays in place of a cut one.
void TestContactsPrinter::failedPdfKeepsTheEarlierFile_data()
{
    QTest::addColumn<int>("limit"); // a file-size limit in bytes; 0: a full disk instead
    QTest::addColumn<QString>("reason");
    QTest::newRow("disk full") << 0 << "No space left on device";
    QTest::newRow("fails at 16 KiB") << 16 * 1024 << "File too large";
    QTest::newRow("fails at 256 KiB") << 256 * 1024 << "File too large";
}

void TestContactsPrinter::failedPdfKeepsTheEarlierFile()
{
    QFETCH(int, limit);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    FullDisk disk(dir.filePath(QStringLiteral("disk")), 1024);
    REQUIRE_FULL_DISK(disk);
    const QString path = disk.path() + QStringLiteral("/cards.pdf");
    ContactsPrinter printer;
    QCOMPARE(printer.printToPdf(cards(2), path), 2);
    QFile earlier(path);
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    const QByteArray before = earlier.readAll();
    earlier.close();
    QVERIFY(before.trimmed().endsWith("%%EOF"));

    QString error;
    try {
        // The size limit lives inside the try block, so it ends when the throw leaves the block.
        std::unique_ptr<FileSizeLimit> sizeLimit;
        if (limit > 0)
            sizeLimit = std::make_unique<FileSizeLimit>(limit);
        else
            QVERIFY(disk.fill());
        // Eighty cards fill ten pages. Getting past this call without a throw means a failure was
        // reported as a count.
        const int count = printer.printToPdf(cards(80), path);
        QFAIL(qPrintable(QStringLiteral("%1 cards reported").arg(count)));
    } catch (const std::runtime_error &e) {
        error = QString::fromUtf8(e.what());
    }
    // The listing below must show only cards.pdf, so the filler goes first.
    QFile::remove(disk.path() + QStringLiteral("/filler"));
    // The error must hold the path in native separators followed by a space, and the system's
    // reason.
    QVERIFY2(error.contains(QDir::toNativeSeparators(path) + QLatin1Char(' ')) && error.contains(reason),
             qPrintable(error));
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    // The earlier file must be byte for byte what it was, and no temporary file may remain beside
    // it.
    QCOMPARE(earlier.readAll(), before);
    QCOMPARE(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"cards.pdf"});
}

// A shared folder whose PDF the user may write but which takes no new file: the PDF is written in
// place; a write that fails there is still thrown, never counted as cards printed.
void TestContactsPrinter::pdfInAFolderClosedToNewFiles_data()
{
    QTest::addColumn<int>("limit"); // a file-size limit in bytes; 0: none
    QTest::newRow("replaced") << 0;
    QTest::newRow("fails at 16 KiB") << 16 * 1024;
}

void TestContactsPrinter::pdfInAFolderClosedToNewFiles()
{
    QFETCH(int, limit);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("shared"));
    const QString path = folder + QStringLiteral("/cards.pdf");
    QVERIFY(QDir().mkpath(folder));
    ContactsPrinter printer;
    QCOMPARE(printer.printToPdf(cards(2), path), 2);
    // The file is writable by everyone, while the folder and its parent only allow reading and
    // entering, so no new file can be made next to the PDF.
    const auto readable = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther));
    QVERIFY(QFile::setPermissions(folder, readable));
    QVERIFY(QFile::setPermissions(dir.path(), readable));

    QString error;
    int count = -1;
    {
        // The ordinary user and the size limit both end with this block, before the checks below.
        OrdinaryUser user;
        QVERIFY2(user.error().isEmpty(), qPrintable(user.error()));
        std::unique_ptr<FileSizeLimit> sizeLimit;
        if (limit > 0)
            sizeLimit = std::make_unique<FileSizeLimit>(limit);
        try {
            count = printer.printToPdf(cards(80), path);
        } catch (const std::runtime_error &e) {
            error = QString::fromUtf8(e.what());
        }
    }
    // Whether the write succeeded or failed, nothing but the PDF is left in the folder.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"cards.pdf"});
    if (limit == 0) {
        QCOMPARE(error, QString());
        QCOMPARE(count, 80);
        // Card79 is the last of the 80 cards, so the whole file was written in place.
        QVERIFY(pdfText(path).contains(QStringLiteral("Card79 Person")));
        return;
    }
    // The count keeps its -1, so no count was returned for a failed write.
    QCOMPARE(count, -1);
    QVERIFY2(error.contains(QDir::toNativeSeparators(path) + QLatin1Char(' ')) && error.contains("File too large"),
             qPrintable(error));
}

void TestContactsPrinter::previewOpensAndCloses()
{
    QString title;
    QSize size;
    bool modal = false;
    int attempts = 0;
    // printPreview blocks in a modal dialog. This callback re-arms itself every 25 ms, up to 200
    // tries, until the dialog is the active modal widget, then records its title, size and
    // modality. It is a std::function so the lambda can schedule itself by reference.
    std::function<void()> answer = [&] {
        auto *dialog = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            if (++attempts < 200)
                QTimer::singleShot(25, answer);
            return;
        }
        title = dialog->windowTitle();
        size = dialog->size();
        modal = dialog->windowModality() == Qt::ApplicationModal;
        // Rejecting the dialog closes it, so printPreview returns and the checks below run.
        dialog->reject();
    };
    // A zero delay runs the first try once the event loop is running, which happens when the
    // dialog opens.
    QTimer::singleShot(0, answer);
    ContactsPrinter printer;
    printer.printPreview(cards(9));
    QCOMPARE(title, QStringLiteral("Print Contacts"));
    QCOMPARE(size, QSize(900, 700));
    QVERIFY(modal);
}

QObject *newTestContactsPrinter()
{
    // The caller receives the new object.
    return new TestContactsPrinter;
}

#include "TestContactsPrinter.moc"
