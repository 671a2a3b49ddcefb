// Speed of the export of 50,000 contacts (the generated set of the import benchmark, read with
// the vCard importer) to vCard and to CSV: the exporter alone into a file, and the whole export
// thread. Prints seconds, contacts per second and the peak resident memory after each step.
#include "BenchSupport.h"
#include "CSVExport.h"
#include "ContactFileFormat.h"
#include "ExportToFileThread.h"
#include "VCardExport.h"
#include "VCardImport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

using namespace pim;

namespace {

// The number of generated cards, which initTestCase checks as the number of imported contacts.
const int contactCount = 50000;

} // namespace

class BenchExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exporter_data();
    void exporter();
    void exportThread_data();
    void exportThread();

private:
    // Holds the generated source file and both output files, and is removed when the benchmark
    // object is destroyed.
    QTemporaryDir dir;
    // Loaded once in initTestCase and shared by every exporter and thread row.
    QList<Contact> contacts;
};

void BenchExport::initTestCase()
{
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("cards.vcf"));
    {
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < contactCount; ++i)
            f.write(generatedCard(i));
    }
    VCardImport importer;
    importer.open(source);
    while (importer.hasNext()) {
        Contact c = importer.next();
        // Ids follow file order, 1 to 50000. Each card has its own name, so no two cards merge.
        c._id = contacts.size() + 1;
        contacts << c;
    }
    QCOMPARE(contacts.size(), qsizetype(contactCount));
    qInfo("%d contacts in memory; peak memory before exporting: %ld MiB", contactCount, peakMemoryMiB());
}

void BenchExport::exporter_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("vCard") << int(FORMAT_VCARD);
    QTest::newRow("CSV") << int(FORMAT_CSV);
}

void BenchExport::exporter()
{
    QFETCH(int, format);
    // The cast gives both branches of the conditional the common type AbsExport*.
    QScopedPointer<AbsExport> exporter(format == FORMAT_VCARD ? static_cast<AbsExport *>(new VCardExport)
                                                              : new CSVExport);
    QFile f(dir.filePath(QStringLiteral("exporter.out")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QElapsedTimer timer;
    timer.start();
    const std::clock_t cpuStart = std::clock();
    // The exporter is called as header over the whole list, then one record per contact, then the
    // footer. Wall time and process CPU time cover all three calls.
    f.write(exporter->header(contacts));
    for (const Contact &c : std::as_const(contacts))
        f.write(exporter->record(c));
    f.write(exporter->footer());
    f.close();
    // Contacts per second is contactCount divided by s; for example, 2.5 s gives 20000 contacts/s.
    const double s = timer.nsecsElapsed() / 1e9;
    const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    qInfo("%s exporter alone: %.3f s (%.3f s CPU), %.0f contacts/s, file %.1f MB; peak memory %ld MiB",
          QTest::currentDataTag(), s, cpu, contactCount / s, f.size() / 1e6, peakMemoryMiB());
}

void BenchExport::exportThread_data()
{
    // The thread rows reuse the exporter's vCard and CSV rows.
    exporter_data();
}

void BenchExport::exportThread()
{
    QFETCH(int, format);
    QuietForm form;
    const QString path = dir.filePath(QStringLiteral("thread.out"));
    QElapsedTimer timer;
    timer.start();
    const std::clock_t cpuStart = std::clock();
    {
        // The thread is destroyed inside the block, so its teardown is part of the timing. wait()
        // has no time limit.
        ExportToFileThread thread(contacts, format, path, &form);
        thread.start();
        QVERIFY(thread.wait());
    }
    const double s = timer.nsecsElapsed() / 1e9;
    const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    // Peak memory is taken before the queued reports are delivered, so their delivery does not
    // count.
    const long peak = peakMemoryMiB();
    // the progress reports queued for the form during the run
    QCoreApplication::sendPostedEvents();
    // Shows the last success or error text the form received.
    qInfo("%s", qPrintable(form.result));
    qInfo("%s export thread: %.3f s (%.3f s CPU, all threads), %.0f contacts/s, file %.1f MB; peak memory %ld MiB",
          QTest::currentDataTag(), s, cpu, contactCount / s, QFile(path).size() / 1e6, peak);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    BenchExport bench;
    return QTest::qExec(&bench, argc, argv);
}

#include "BenchExport.moc"
