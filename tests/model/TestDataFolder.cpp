#include "AppDataDir.h"

#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <unistd.h>

// The data folder follows the user's data folder (XDG_DATA_HOME here), so every test points it
// at a temporary folder and forgets the cached path.
class TestDataFolder : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void defaultLocationIsCreated();
    void redirect_data();
    void redirect();
    void recreatedAfterDeletion();
    void uniquePath();
    void openersGetUrls();
    void removeTree();
    void oneRunPerFolder_data();
    void oneRunPerFolder();

private:
    QString redirectFile() const;
    QScopedPointer<QTemporaryDir> m_home;
};

void TestDataFolder::init()
{
    m_home.reset(new QTemporaryDir);
    QVERIFY(m_home->isValid());
    qputenv("XDG_DATA_HOME", m_home->path().toUtf8());
    resetAppDataDirCache();
}

void TestDataFolder::cleanup()
{
    resetAppDataDirCache();
}

QString TestDataFolder::redirectFile() const
{
    return roamingAppDataDir().absoluteFilePath("Kelvorn/5E0D2C94A7B31F68D09E4B7A21C6F85D.redirect");
}

void TestDataFolder::defaultLocationIsCreated()
{
    QCOMPARE(roamingAppDataDir().absolutePath(), QDir(m_home->path()).absolutePath());
    const QDir dir = appDataDir();
    QCOMPARE(dir.absolutePath(), m_home->path() + "/Kelvorn/5E0D2C94A7B31F68D09E4B7A21C6F85D");
    QVERIFY(dir.exists());
    QCOMPARE(defaultAppDataBase(), m_home->path() + "/Kelvorn");
}

void TestDataFolder::redirect_data()
{
    QTest::addColumn<QString>("content"); // "%T" stands for an existing temporary folder
    QTest::addColumn<bool>("used");
    QTest::newRow("existing folder") << "%T" << true;
    QTest::newRow("missing folder") << "%T/missing" << false;
    QTest::newRow("trailing line break") << "%T\n" << false;
    QTest::newRow("empty") << "" << false;
}

void TestDataFolder::redirect()
{
    QFETCH(QString, content);
    QFETCH(bool, used);
    QTemporaryDir target;
    QVERIFY(QDir().mkpath(m_home->path() + "/Kelvorn"));
    writeRedirect(content.replace("%T", target.path()));
    QFile check(redirectFile());
    QVERIFY(check.exists());

    const QString expectedBase = used ? target.path() : m_home->path() + "/Kelvorn";
    QCOMPARE(readRedirect(), used ? target.path() : QString());
    QCOMPARE(appDataDir().absolutePath(), expectedBase + "/5E0D2C94A7B31F68D09E4B7A21C6F85D");
    QVERIFY(appDataDir().exists());
}

void TestDataFolder::recreatedAfterDeletion()
{
    const QString path = appDataDir().absolutePath();
    QVERIFY(QDir(path).removeRecursively());
    QCOMPARE(appDataDir().absolutePath(), path);
    QVERIFY(QDir(path).exists());
}

void TestDataFolder::uniquePath()
{
    const QString base = m_home->path() + "/report.tar.gz";
    QCOMPARE(uniqueFilePath(base), base);
    QFile(base).open(QIODevice::WriteOnly);
    QCOMPARE(uniqueFilePath(base), m_home->path() + "/report(1).gz");
    QFile(m_home->path() + "/report(1).gz").open(QIODevice::WriteOnly);
    QCOMPARE(uniqueFilePath(base), m_home->path() + "/report(2).gz");
}

void TestDataFolder::openersGetUrls()
{
    QList<QUrl> asked;
    setDesktopOpener([&](const QUrl &url) { asked << url; });
    openUrl("https://www.example.com/support.html");
    const QString folder = m_home->path() + "/a folder with \"quotes\" & spaces";
    openInExplorer(folder);
    setDesktopOpener({});
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked.at(0), QUrl("https://www.example.com/support.html"));
    QVERIFY(asked.at(1).isLocalFile());
    QCOMPARE(asked.at(1).toLocalFile(), folder);
}

void TestDataFolder::removeTree()
{
    const QString root = m_home->path() + "/tree";
    QVERIFY(QDir().mkpath(root + "/a/b"));
    QFile(root + "/a/b/f.txt").open(QIODevice::WriteOnly);
    QFile(root + "/top.txt").open(QIODevice::WriteOnly);
    removeDirRecursively(root);
    QVERIFY(!QDir(root).exists());
    removeDirRecursively(root); // a missing folder is no error
}

namespace {

// The lock file as a run of the program writes it (process id, program, computer name, computer
// id, boot id), with the process id and, given a name, the computer replaced.
QByteArray lockFileOf(qint64 pid, const QByteArray &host)
{
    QTemporaryDir dir;
    QLockFile model(dir.filePath("model.lock"));
    if (!model.tryLock(0))
        return QByteArray();
    QFile file(dir.filePath("model.lock"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QList<QByteArray> lines = file.readAll().split('\n');
    lines[0] = QByteArray::number(pid);
    if (!host.isEmpty() && lines.size() > 3) {
        lines[2] = host;
        lines[3] = QByteArray(lines[3].size(), 'e');
    }
    return lines.join('\n');
}

qint64 endedProcessId()
{
    QProcess process;
    process.start("true", QStringList());
    process.waitForStarted();
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

} // namespace

void TestDataFolder::oneRunPerFolder_data()
{
    // What lies in the data folder before the run starts: "holder" is a lock this process keeps
    // meanwhile, as a running program does; "content" is written over its lock file.
    QTest::addColumn<bool>("holder");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("taken");
    QTest::newRow("nothing") << false << QByteArray() << true;
    QTest::newRow("a running program") << true << QByteArray() << false;
    QTest::newRow("a running program, empty lock file") << true << QByteArray("") << false;
    QTest::newRow("an ended program") << false << lockFileOf(endedProcessId(), QByteArray()) << true;
    // Its process id now belongs to another program (this test's parent).
    QTest::newRow("an id taken over by another program")
        << false << lockFileOf(getppid(), QByteArray()) << true;
    // An earlier run that had this run's process id (a restart in a fresh process namespace).
    QTest::newRow("an ended run with our own process id")
        << false << lockFileOf(QCoreApplication::applicationPid(), QByteArray()) << true;
    QTest::newRow("a running program on another computer with our process id")
        << false << lockFileOf(QCoreApplication::applicationPid(), "elsewhere.example") << false;
    QTest::newRow("a crash before the lock file was written") << false << QByteArray("") << true;
    QTest::newRow("a program on another computer")
        << false << lockFileOf(endedProcessId(), "elsewhere.example") << false;
}

void TestDataFolder::oneRunPerFolder()
{
    QFETCH(bool, holder);
    QFETCH(QByteArray, content);
    QFETCH(bool, taken);
    const QString lockPath = appDataDir().absoluteFilePath("quorvane.lock");
    std::unique_ptr<QLockFile> running;
    if (holder) {
        running = lockAppDataDir();
        QVERIFY(running->isLocked());
        // Held for longer than Qt's default limit for a lock's age: still held.
        QFile file(lockPath);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    if (!content.isNull()) {
        QFile file(lockPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), content.size());
    }
    QFile before(lockPath);
    const QByteArray stored = before.open(QIODevice::ReadOnly) ? before.readAll() : QByteArray();
    before.close();

    const std::unique_ptr<QLockFile> lock = lockAppDataDir();
    QCOMPARE(lock->isLocked(), taken);
    QCOMPARE(lock->fileName(), lockPath);
    if (taken) {
        qint64 pid = 0;
        QString host;
        QString app;
        QVERIFY(lock->getLockInfo(&pid, &host, &app));
        QCOMPARE(pid, QCoreApplication::applicationPid());
        // The next run is kept out until this one ends.
        QCOMPARE(lockAppDataDir()->error(), QLockFile::LockFailedError);
        lock->unlock();
        QVERIFY(!QFile::exists(lockPath));
    } else {
        QCOMPARE(lock->error(), QLockFile::LockFailedError);
        QFile after(lockPath);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), stored);
    }
    // Nothing else was left in the folder.
    QCOMPARE(appDataDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QFile::exists(lockPath) ? QStringList{"quorvane.lock"} : QStringList());
}

QTEST_GUILESS_MAIN(TestDataFolder)
#include "TestDataFolder.moc"
