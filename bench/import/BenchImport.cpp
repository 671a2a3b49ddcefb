// Speed of the vCard import on a generated file of 50,000 vCard 3.0 cards without photos:
// parsing alone, parsing and mapping to contacts, and the whole import thread into an empty
// local database. Prints cards per second and the peak resident memory after each step.
#include "BenchSupport.h"
#include "ContactCombineRule.h"
#include "ContactFileFormat.h"
#include "ImportContactsToLocalThread.h"
#include "LocalDb.h"
#include "ProgressForm.h"
#include "VCard.h"
#include "VCardImport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Number of cards written by initTestCase and expected back from each step.
const int cardCount = 50000;

} // namespace

class BenchImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void parseOnly();
    void parseAndMap();
    void importThread();

private:
    QTemporaryDir dir;
    // The generated file; fileSize is only used in the printed figures.
    QString path;
    qint64 fileSize = 0;
};

void BenchImport::initTestCase()
{
    QVERIFY(dir.isValid());
    path = dir.filePath(QStringLiteral("cards.vcf"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    for (int i = 0; i < cardCount; ++i)
        f.write(generatedCard(i));
    fileSize = f.size();
    qInfo("file: %d cards, %.1f MB; peak memory before: %ld MiB", cardCount, fileSize / 1e6, peakMemoryMiB());
}

void BenchImport::parseOnly()
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file is read in full before the timer starts, so only parseVCards is timed.
    const QByteArray bytes = f.readAll();
    QElapsedTimer timer;
    timer.start();
    const QList<QList<VCardProperty>> result = parseVCards(bytes);
    const double s = timer.nsecsElapsed() / 1e9;
    const qsizetype cards = result.size();
    QCOMPARE(cards, qsizetype(cardCount));
    qInfo("parseVCards: %.3f s, %.0f cards/s; peak memory %ld MiB", s, cards / s, peakMemoryMiB());
}

void BenchImport::parseAndMap()
{
    QElapsedTimer timer;
    timer.start();
    // Counts contacts with a non-empty full name. Every generated card has an FN line, so all
    // 50000 should count.
    int contacts = 0;
    {
        // The importer is scoped so that its teardown falls inside the timing.
        VCardImport importer;
        importer.open(path);
        while (importer.hasNext())
            contacts += importer.next().fullName.isEmpty() ? 0 : 1;
    }
    const double s = timer.nsecsElapsed() / 1e9;
    QCOMPARE(contacts, cardCount);
    qInfo("open + next (read, parse, map): %.3f s, %.0f cards/s; peak memory %ld MiB", s, contacts / s,
          peakMemoryMiB());
}

void BenchImport::importThread()
{
    LocalDb db(dir.filePath(QStringLiteral("bench.db")), QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
    db.create();
    QuietForm form;
    QElapsedTimer timer;
    timer.start();
    {
        ImportContactsToLocalThread thread(path, FORMAT_VCARD, &db, &form);
        thread.start();
        QVERIFY(thread.wait());
    }
    const double s = timer.nsecsElapsed() / 1e9;
    // Peak memory is read before the posted reports are delivered, so delivering them does not
    // count.
    const long peak = peakMemoryMiB();
    // the progress reports queued for the form during the run
    QCoreApplication::sendPostedEvents();
    qInfo("%s", qPrintable(form.result));
    // Every %1 gets the same number, so the last card gives "Dr. Firstname49999 Middle
    // Lastname49999"; a non-zero result means that contact was stored.
    QCOMPARE(db.findContactByName(QStringLiteral("Dr. Firstname%1 Middle Lastname%1").arg(cardCount - 1)) != 0, true);
    qInfo("import thread into an empty database: %.3f s, %.0f cards/s; peak memory %ld MiB (file %.1f MB)", s,
          cardCount / s, peak, fileSize / 1e6);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    BenchImport bench;
    return QTest::qExec(&bench, argc, argv);
}

#include "BenchImport.moc"
