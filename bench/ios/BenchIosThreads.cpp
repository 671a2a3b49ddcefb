// Speed of the iOS worker threads against the simulated iPhone, run by hand:
//   ./bench_ios_threads [contacts]
// Prints the wall time of each flow and the CPU time this process spent in it. The simulated
// phone is a separate Python process, so the process CPU time is the program's own share
// (worker, device library, SQLite, the dialog's event loop); the rest is the phone's.

#include "IOSSyncToDeviceThread.h"
#include "TestIosThreadsFlow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

using namespace iosflow;
using namespace pim;

namespace {

const QString kUdid = QStringLiteral("cccccccccccccccccccccccccccccccccccccccc");
const int kPhotoBytes = 30 * 1024;

// CPU time of the GUI thread (the process's first thread), from /proc.
double guiCpuSeconds()
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(QCoreApplication::applicationPid()));
    if (!stat.open(QIODevice::ReadOnly))
        return 0.0;
    const QByteArray line = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return fields.size() > 12 ? (fields.at(11).toDouble() + fields.at(12).toDouble()) / ticks : 0.0;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QByteArray photo(int seed)
{
    QByteArray bytes("\xff\xd8\xff\xe0", 4);
    bytes.reserve(kPhotoBytes);
    quint32 x = quint32(seed) * 2654435761u + 1;
    while (bytes.size() < kPhotoBytes) {
        x = x * 1103515245u + 12345u;
        bytes.append(char(x >> 24));
    }
    return bytes;
}

// Every contact with two numbers and an e-mail address; one in ten with a 30 KB photo.
QJsonObject phoneStore(int count)
{
    QJsonObject records;
    for (int i = 0; i < count; ++i) {
        const QString id = QString::number(100000 + i);
        QJsonObject contact = contactRecord({{QStringLiteral("first name"), QStringLiteral("First%1").arg(i)},
                                             {QStringLiteral("last name"), QStringLiteral("Last%1").arg(i)},
                                             {QStringLiteral("company name"), QStringLiteral("Acme")}});
        if (i % 10 == 0)
            contact.insert(QStringLiteral("image"), IPhoneSimulator::data(photo(i)));
        records.insert(id, contact);
        records.insert(QString::number(1000000 + 3 * i), phoneRecord(id, QStringLiteral("+1 555 %1").arg(2 * i)));
        records.insert(QString::number(1000001 + 3 * i), phoneRecord(id, QStringLiteral("+1 555 %1").arg(2 * i + 1),
                                                                     QStringLiteral("work")));
        records.insert(QString::number(1000002 + 3 * i),
                       subRecord(QStringLiteral("com.apple.contacts.Email Address"), id,
                                 {{QStringLiteral("value"), QStringLiteral("p%1@example.org").arg(i)},
                                  {QStringLiteral("type"), QStringLiteral("home")}}));
    }
    return records;
}

// The contacts of a local database, as the main window hands them to the transfer.
QList<Contact> newContacts(LocalDb &source, int count)
{
    source.create();
    source.beginTransaction();
    for (int i = 0; i < count; ++i) {
        Contact c(0, QString(), QStringLiteral("New%1 Person%1").arg(i));
        Entity name;
        name.values = {{QStringLiteral("data1"), c.fullName}, {QStringLiteral("data2"), QStringLiteral("New%1").arg(i)},
                       {QStringLiteral("data3"), QStringLiteral("Person%1").arg(i)}};
        c.entities[ENTITY_NAME] << name;
        for (int k = 0; k < 2; ++k) {
            Entity phone;
            phone.values = {{QStringLiteral("data1"), QStringLiteral("+44 20 %1").arg(2 * i + k)}, {QStringLiteral("data2"), 2 + k}};
            c.entities[ENTITY_PHONE] << phone;
        }
        Entity mail;
        mail.values = {{QStringLiteral("data1"), QStringLiteral("new%1@example.org").arg(i)}, {QStringLiteral("data2"), 1}};
        c.entities[ENTITY_EMAIL] << mail;
        if (i % 10 == 0) {
            Entity picture;
            picture.values = {{QStringLiteral("data15"), photo(i)}};
            c.entities[ENTITY_PHOTO] << picture;
        }
        source.insertContact(c);
        for (auto t = c.entities.begin(); t != c.entities.end(); ++t) {
            for (Entity &e : t.value())
                source.insertEntity(c._id, t.key(), e);
        }
    }
    source.endTransaction(true);
    return source.contacts(0, QString());
}

struct Meter
{
    Meter() : cpu0(cpuSeconds()), gui0(guiCpuSeconds()) { wall.start(); }
    void report(const char *what, int count) const
    {
        const double cpu = cpuSeconds() - cpu0;
        const double gui = guiCpuSeconds() - gui0;
        std::printf("%-40s %5d contacts: wall %6.2f s, program CPU %5.2f s = %.3f s per 1000 "
                    "(GUI thread %.2f s, worker and library threads %.2f s)\n",
                    what, count, double(wall.elapsed()) / 1000.0, cpu, cpu * 1000.0 / count, gui, cpu - gui);
    }
    QElapsedTimer wall;
    double cpu0;
    double gui0;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 5000;
    // The trace lines of the transfer would dominate the figures when printed.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));

    IPhoneSimulator sim;
    if (!sim.start()) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(sim.errorString()));
        return 1;
    }

    {
        sim.seedStore(kUdid, phoneStore(count));
        sim.attach(kUdid, QStringLiteral("Bench"));
        CacheDb cache;
        const Meter meter;
        const FlowOutcome outcome = readPhone(kUdid, cache.db);
        meter.report("read-in (2 numbers, e-mail, 10% photo)", count);
        if (!outcome.succeeded() || allContacts(cache.db).size() != count) {
            std::fprintf(stderr, "read-in failed: %s\n", qPrintable(outcome.error()));
            return 1;
        }
        sim.detach(kUdid);
    }

    {
        sim.seedStore(kUdid, QJsonObject());
        sim.attach(kUdid, QStringLiteral("Bench"));
        CacheDb cache;
        readPhone(kUdid, cache.db);
        QTemporaryDir sourceDir;
        LocalDb source(sourceDir.filePath(QStringLiteral("local.db")),
                       QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
        const QList<Contact> contacts = newContacts(source, count);
        ProgressForm form(QString(), nullptr);
        IOSSyncToDeviceThread thread(kUdid, &cache.db, contacts, &form);
        const Meter meter;
        const FlowOutcome outcome = runFlow(form, thread);
        meter.report("transfer of new contacts (same content)", count);
        if (!outcome.succeeded() || sim.readStore(kUdid).size() != count * 4) {
            std::fprintf(stderr, "transfer failed: %s (%d records)\n", qPrintable(outcome.error()),
                         int(sim.readStore(kUdid).size()));
            return 1;
        }
        // Nothing new the second time: the merge alone, the phone is not contacted.
        ProgressForm again(QString(), nullptr);
        IOSSyncToDeviceThread repeat(kUdid, &cache.db, contacts, &again);
        const Meter mergeOnly;
        runFlow(again, repeat);
        mergeOnly.report("repeat transfer (merge only, no send)", count);
        sim.detach(kUdid);
    }
    return 0;
}
