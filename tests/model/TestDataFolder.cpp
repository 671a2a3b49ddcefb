#include "AppDataDir.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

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

QTEST_GUILESS_MAIN(TestDataFolder)
#include "TestDataFolder.moc"
