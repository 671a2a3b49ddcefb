// Speed of the vCard import on a generated file of 50,000 vCard 3.0 cards without photos:
// parsing alone, parsing and mapping to contacts, and the whole import thread into an empty
// local database. Prints cards per second and the peak resident memory after each step.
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

#include <sys/resource.h>

namespace {

const int cardCount = 50000;

QByteArray card(int i)
{
    QByteArray note = "Met at the spring fair\\, talked about the garden.\\nCall back after the holidays.";
    return QStringLiteral(
               "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lastname%1;Firstname%1;Middle;Dr.;\r\n"
               "FN:Dr. Firstname%1 Middle Lastname%1\r\nORG:Company %2\\, Inc.;Sales;\r\nTITLE:Account manager\r\n"
               "TEL;TYPE=CELL:+1 555 %3\r\nTEL;TYPE=HOME,VOICE:+1 556 %3\r\nTEL;TYPE=WORK,FAX:+1 557 %3\r\n"
               "EMAIL;TYPE=INTERNET:firstname%1.lastname@example.com\r\n"
               "EMAIL;TYPE=INTERNET,WORK:f.lastname%1@company%2.example\r\n"
               "ADR;TYPE=HOME:;;%1 Main Street;Springfield;IL;62701;USA\r\n"
                              "URL;TYPE=homepage:http://example.com/~user%1\r\nBDAY:1980-05-17\r\n"
               "X-IM;TYPE=skype:user.%1\r\nCATEGORIES:Customers\r\nNOTE:")
               .arg(i)
               .arg(i % 97)
               .arg(i, 7, 10, QLatin1Char('0'))
               .toUtf8()
        + note + "\r\nEND:VCARD\r\n";
}

long peakMemoryMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

// Takes the reports of the thread without showing boxes.
class QuietForm : public ProgressForm
{
    Q_OBJECT
public:
    QuietForm() : ProgressForm(QStringLiteral("bench"), nullptr) {}
    QString result;

private slots:
    void updateProgress(QString, int, QString) {}
    void errorOccurred(QString err) { result = err; }
    void succeed(QString tipsStr) { result = tipsStr; }
};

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
        f.write(card(i));
    fileSize = f.size();
    qInfo("file: %d cards, %.1f MB; peak memory before: %ld MiB", cardCount, fileSize / 1e6, peakMemoryMiB());
}

void BenchImport::parseOnly()
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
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
    int contacts = 0;
    {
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
    const long peak = peakMemoryMiB();
    // the progress reports queued for the form during the run
    QCoreApplication::sendPostedEvents();
    qInfo("%s", qPrintable(form.result));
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
