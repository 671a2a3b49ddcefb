// The store's side of the comparison with bench_sqlite_floor: the import thread on a generated
// vCard file, a re-import of the same file and the listing, each step in its own process so that
// its peak memory is its own. Run by hand (bench/import/run_store_bench.py pairs the runs):
//   bench_store generate <file.vcf> <cards> <names>   names 0: every card its own name
//   bench_store import <file.vcf> <db>                 into a fresh database
//   bench_store reimport <file.vcf> <db>               again into that database
//   bench_store list <db>
//   bench_store read <file.vcf>                        reading and mapping alone, nothing stored
#include "BenchSupport.h"
#include "ContactCombineRule.h"
#include "ContactFileFormat.h"
#include "ImportContactsToLocalThread.h"
#include "LocalDb.h"
#include "ProgressForm.h"
#include "VCardImport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <sqlite3.h>
#include <sys/resource.h>

namespace {

QSharedPointer<AbsContactCombineRule> localRule()
{
    return QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule);
}

int runImport(const QString &file, LocalDb &db, const char *step)
{
    QuietForm form;
    db.ensureOpen();
    const int changesBefore = sqlite3_total_changes(db.db.handle());
    QElapsedTimer timer;
    timer.start();
    {
        ImportContactsToLocalThread thread(file, FORMAT_VCARD, &db, &form);
        thread.start();
        thread.wait();
    }
    const double s = timer.nsecsElapsed() / 1e9;
    const int changes = sqlite3_total_changes(db.db.handle()) - changesBefore;
    QCoreApplication::sendPostedEvents();
    std::printf("%s: %.3f s, %d rows changed, peak %ld MiB (%s)\n", step, s, changes, peakMemoryMiB(),
                qPrintable(form.result));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("generate") && args.size() == 5) {
        QFile f(args.at(2));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        const int cards = args.at(3).toInt();
        const int names = args.at(4).toInt();
        for (int i = 0; i < cards; ++i)
            f.write(generatedCard(i, names > 0 ? i % names : i));
        return 0;
    }
    if ((mode == QLatin1String("import") || mode == QLatin1String("reimport")) && args.size() == 4) {
        LocalDb db(args.at(3), localRule());
        if (mode == QLatin1String("import"))
            db.create();
        return runImport(args.at(2), db, qPrintable(mode));
    }
    if (mode == QLatin1String("read") && args.size() == 3) {
        QElapsedTimer timer;
        timer.start();
        VCardImport importer;
        importer.open(args.at(2));
        int cards = 0;
        while (importer.hasNext())
            cards += importer.next().fullName.isEmpty() ? 0 : 1;
        std::printf("read: %d cards %.3f s, peak %ld MiB\n", cards, timer.nsecsElapsed() / 1e9, peakMemoryMiB());
        return 0;
    }
    if (mode == QLatin1String("list") && args.size() == 3) {
        LocalDb db(args.at(2), localRule());
        QElapsedTimer timer;
        timer.start();
        const QList<pim::Contact> all = db.contacts(0, QString());
        std::printf("list: %lld contacts %.3f s, peak %ld MiB\n", qlonglong(all.size()), timer.nsecsElapsed() / 1e9,
                    peakMemoryMiB());
        return 0;
    }
    std::fprintf(stderr, "usage: see the head of BenchStore.cpp\n");
    return 2;
}
