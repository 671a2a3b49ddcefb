#include "MainWindowFixture.h"

#include "DataDirClaim.h"

#include <QLockFile>
#include <QProcess>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace mainwintest;

// Two runs of the program on one data folder: the built executable started as a user starts it,
// with the fake adb's phone attached, and the claim of the folder in this process.
class TestMainInstance : public Fixture
{
    Q_OBJECT
private slots:
    void cleanup();
    void secondStartLeavesTheFirstAlone();
    void secondStartSaysSo();
    void restartAsTheSameProcessId();

private:
    QProcess *startProgram(const QStringList &wrapper = {});
    // Every file below the vendor folder with its identity, size and time, one line each.
    QStringList folderState() const;

    std::vector<std::unique_ptr<QProcess>> runs;
};

namespace {

const QString kPhone = QStringLiteral("PHONE1");

// The files a process has open, as the system names them (a removed one ends in " (deleted)").
QStringList openFiles(qint64 pid)
{
    QStringList files;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        files << QFile::symLinkTarget(fds.filePath(fd));
    return files;
}

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A file replaced under the same name gets another inode.
quint64 inode(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

qint64 lockHolder(const QString &path)
{
    return readAll(path).section(QLatin1Char('\n'), 0, 0).toLongLong();
}

// Collects what a run wrote to standard error into said; true once it says it is not the first.
bool saysAlreadyRunning(QProcess *run, QString *said)
{
    *said += QString::fromUtf8(run->readAllStandardError());
    return said->contains(QLatin1String("already running"));
}

// The process a wrapper started, as this process sees it.
qint64 childOf(qint64 pid)
{
    return readAll(QStringLiteral("/proc/%1/task/%1/children").arg(pid)).section(QLatin1Char(' '), 0, 0).toLongLong();
}

} // namespace

void TestMainInstance::cleanup()
{
    for (const auto &run : runs) {
        run->kill();
        run->waitForFinished();
    }
    runs.clear();
    Fixture::cleanup();
}

QProcess *TestMainInstance::startProgram(const QStringList &wrapper)
{
    auto run = std::make_unique<QProcess>();
    if (wrapper.isEmpty()) {
        run->setProgram(QStringLiteral(QUORVANE_EXE));
    } else {
        run->setProgram(wrapper.first());
        run->setArguments(wrapper.mid(1) << QStringLiteral(QUORVANE_EXE));
    }
    run->setProcessChannelMode(QProcess::SeparateChannels);
    run->start();
    runs.push_back(std::move(run));
    return runs.back().get();
}

QStringList TestMainInstance::folderState() const
{
    QStringList lines;
    QDirIterator it(QFileInfo(appDataDir().absolutePath()).absolutePath(),
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        lines << QStringLiteral("%1 id=%2 size=%3 time=%4")
                     .arg(info.absoluteFilePath())
                     .arg(inode(info.absoluteFilePath()))
                     .arg(info.size())
                     .arg(info.lastModified().toMSecsSinceEpoch());
    }
    lines.sort();
    return lines;
}

void TestMainInstance::secondStartLeavesTheFirstAlone()
{
    agentPhone();
    writeFile(adbState->filePath(QStringLiteral("devices")), "PHONE1\tdevice\n");
    const QString cache = appDataDir().filePath(QStringLiteral("android_cache/") + kPhone);
    const QString lockPath = appDataDir().filePath(QStringLiteral("quorvane.lock"));
    const QString forwards = adbState->filePath(QStringLiteral("forwards"));

    // The first run reads the phone in (the agent has sent everything and the transaction is
    // committed) and keeps its cache database open.
    QProcess *first = startProgram();
    QTRY_VERIFY_WITH_TIMEOUT(openFiles(first->processId()).contains(cache)
                                 && readAll(adbState->filePath(QStringLiteral("agent.log"))).contains(QLatin1String("sent bye"))
                                 && !QFileInfo::exists(cache + QStringLiteral("-journal")),
                             30000);
    const QStringList before = folderState();
    const QString forwardsBefore = readAll(forwards);
    QCOMPARE(forwardsBefore.count(QLatin1Char('\n')), 1);

    // The second says so and stops; it does not get as far as the phone or the folder's files.
    QProcess *second = startProgram();
    QString said;
    const auto refused = [&] { return saysAlreadyRunning(second, &said); };
    QTRY_VERIFY_WITH_TIMEOUT(refused() || folderState() != before, 30000);
    QCOMPARE(folderState(), before);
    QCOMPARE(readAll(forwards), forwardsBefore);
    QVERIFY2(refused(), qPrintable(said));
    QVERIFY2(said.contains(QDir::toNativeSeparators(appDataDir().absolutePath())), qPrintable(said));
    for (const QString &file : openFiles(second->processId()))
        QVERIFY2(!file.startsWith(home->path()), qPrintable(file));
    QCOMPARE(first->state(), QProcess::Running);
    QVERIFY(openFiles(first->processId()).contains(cache));
    QCOMPARE(lockHolder(lockPath), first->processId());

    // A run that crashed leaves its lock behind: the next start takes it over. The phone is
    // unplugged first: a read-in cut short by the end of the test would leave its agent
    // listening on the fixed port.
    writeFile(adbState->filePath(QStringLiteral("devices")), QByteArray());
    first->kill();
    QVERIFY(first->waitForFinished());
    QVERIFY(QFileInfo::exists(lockPath));
    QProcess *third = startProgram();
    QTRY_COMPARE_WITH_TIMEOUT(lockHolder(lockPath), third->processId(), 30000);
    QCOMPARE(third->state(), QProcess::Running);
    QVERIFY(!third->readAllStandardError().contains("already running"));
}

void TestMainInstance::secondStartSaysSo()
{
    const std::unique_ptr<QLockFile> running = lockAppDataDir();
    QVERIFY(running->isLocked());
    const QString folder = QDir::toNativeSeparators(appDataDir().absolutePath());
    const QString lockFile = QDir::toNativeSeparators(running->fileName());
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("already running.*") + QRegularExpression::escape(folder),
                                            QRegularExpression::DotMatchesEverythingOption));
    ModalAnswerer answerer(QMessageBox::Ok);
    QVERIFY(!claimAppDataDir());
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.at(0).icon, QMessageBox::Warning);
    QCOMPARE(answerer.seen.at(0).title, QStringLiteral("Quorvane"));
    const QString text = answerer.seen.at(0).text;
    QVERIFY2(text.contains(QLatin1String("already running")) && text.contains(folder)
                 && text.contains(lockFile),
             qPrintable(text));
    QVERIFY(running->isLocked());

    // Once the first run has ended, the next one starts without a word.
    running->unlock();
    const std::unique_ptr<QLockFile> next = claimAppDataDir();
    QVERIFY(next && next->isLocked());
    QCOMPARE(answerer.seen.size(), 1);
}

// A container restarted after a kill: each run is process 1 of a fresh process namespace, so the
// lock the killed run left names the new run's own process id.
void TestMainInstance::restartAsTheSameProcessId()
{
    if (::geteuid() != 0)
        QSKIP("a fresh process namespace needs root (unshare --pid)");
    const QStringList container{QStringLiteral("unshare"), QStringLiteral("--pid"), QStringLiteral("--fork"),
                                QStringLiteral("--mount-proc"), QStringLiteral("--kill-child")};
    QProcess probe;
    probe.start(container.first(), container.mid(1) << QStringLiteral("true"));
    if (!probe.waitForFinished() || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        QSKIP(qPrintable(QStringLiteral("no fresh process namespace here: %1")
                             .arg(QString::fromLocal8Bit(probe.readAllStandardError()).trimmed())));
    const QString lockPath = appDataDir().filePath(QStringLiteral("quorvane.lock"));
    QProcess *first = startProgram(container);
    QTRY_VERIFY_WITH_TIMEOUT(openFiles(childOf(first->processId())).contains(lockPath), 30000);
    QCOMPARE(lockHolder(lockPath), 1);

    QCOMPARE(::kill(pid_t(childOf(first->processId())), SIGKILL), 0);
    QVERIFY(first->waitForFinished());
    QVERIFY(QFileInfo::exists(lockPath));

    // The next run takes the lock over (it holds the lock file open for the whole run) and keeps
    // running, where it used to say it was already running.
    QProcess *second = startProgram(container);
    QString said;
    const auto refused = [&] { return saysAlreadyRunning(second, &said); };
    QTRY_VERIFY_WITH_TIMEOUT(openFiles(childOf(second->processId())).contains(lockPath) || refused(), 30000);
    QVERIFY2(!refused(), qPrintable(said));
    QCOMPARE(second->state(), QProcess::Running);
    QCOMPARE(lockHolder(lockPath), 1);
}

int main(int argc, char **argv)
{
    TestMainInstance test;
    return runTests(test, argc, argv, true);
}

#include "TestMainInstance.moc"
