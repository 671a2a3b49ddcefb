#include "AppDataDir.h"
#include "BackupFixture.h"
#include "DataSourceSelForm.h"
#include "ModalAnswerer.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// The source-selection dialog, driven as a user would: the answers run once the dialog shows.
class TestDataSourceSelForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void selectDataSource();
    void selectDataSourceWithoutEntries();
    void oneBackupIsPreselected();
    void severalBackupsMustBeChosen();
    void noBackupRoot();
    void pickedFolderWinsOverTheList();
    void deviceNameFromInfoPlist_data();
    void deviceNameFromInfoPlist();

private:
    // Runs answer on the dialog as soon as it is the active modal window.
    void whenShown(std::function<void(DataSourceSelForm *)> answer);
    QString backupRoot() const;
    QString addBackup(const QString &folderName, const QByteArray &infoPlist);

    std::unique_ptr<QTemporaryDir> home;
    QByteArray oldDataHome;
    QStringList shownEntries;
    bool comboEnabled = true;
    QString shownTitle;
    int shownIndex = -2;
};

namespace {

QComboBox *combo(DataSourceSelForm *form)
{
    return form->findChild<QComboBox *>(QStringLiteral("cbDevice"));
}

void press(DataSourceSelForm *form, const char *button)
{
    QTest::mousePress(form->findChild<QPushButton *>(QLatin1String(button)), Qt::LeftButton);
}

} // namespace

void TestDataSourceSelForm::init()
{
    home.reset(new QTemporaryDir);
    QVERIFY(home->isValid());
    // The roaming folder is the user's data folder here; point it at a fresh one.
    oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home->path().toUtf8());
    QCOMPARE(roamingAppDataDir().absolutePath(), QDir(home->path()).absolutePath());
    shownEntries.clear();
    comboEnabled = true;
    shownTitle.clear();
    shownIndex = -2;
}

void TestDataSourceSelForm::cleanup()
{
    DataSourceSelForm::setFolderChooser({});
    qputenv("XDG_DATA_HOME", oldDataHome);
    home.reset();
}

void TestDataSourceSelForm::whenShown(std::function<void(DataSourceSelForm *)> answer)
{
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, timer, answer] {
        auto *form = qobject_cast<DataSourceSelForm *>(QApplication::activeModalWidget());
        if (!form || !form->isVisible())
            return;
        timer->deleteLater();
        timer->stop();
        QComboBox *box = combo(form);
        shownEntries.clear();
        for (int i = 0; i < box->count(); ++i)
            shownEntries << box->itemText(i);
        comboEnabled = box->isEnabled();
        shownIndex = box->currentIndex();
        shownTitle = form->findChild<QLabel *>(QStringLiteral("lbSelDevice"))->text();
        answer(form);
    });
    timer->start(5);
}

QString TestDataSourceSelForm::backupRoot() const
{
    return home->path() + QStringLiteral("/Apple Computer/MobileSync/Backup");
}

QString TestDataSourceSelForm::addBackup(const QString &folderName, const QByteArray &infoPlist)
{
    const QString folder = backupRoot() + QLatin1Char('/') + folderName;
    QDir().mkpath(folder);
    if (!infoPlist.isNull())
        backupfixture::writeFile(folder + QStringLiteral("/Info.plist"), infoPlist);
    return folder;
}

void TestDataSourceSelForm::selectDataSource()
{
    int first = 1;
    int second = 2;
    const QList<DataSourceSelForm::DataSourceInfo> sources{
        {QStringLiteral(":res/icon_iPhone.png"), QStringLiteral("Ann's iPhone"), &first},
        {QStringLiteral(":res/icon_iPhone.png"), QStringLiteral("Bob's iPhone"), &second}};
    {
        DataSourceSelForm form;
        whenShown([](DataSourceSelForm *f) { press(f, "btnOK"); });
        QCOMPARE(form.selectDataSource(QStringLiteral("Send to which iPhone?"), sources), static_cast<void *>(&first));
        QCOMPARE(shownEntries, (QStringList{"Ann's iPhone", "Bob's iPhone"}));
        QCOMPARE(shownTitle, QStringLiteral("Send to which iPhone?"));
        QVERIFY(form.findChild<QLabel *>(QStringLiteral("btnOpenOther"))->isHidden());
        QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
    }
    {
        DataSourceSelForm form;
        whenShown([](DataSourceSelForm *f) {
            combo(f)->setCurrentIndex(1);
            press(f, "btnOK");
        });
        QCOMPARE(form.selectDataSource(QStringLiteral("t"), sources), static_cast<void *>(&second));
    }
    {
        DataSourceSelForm form;
        whenShown([](DataSourceSelForm *f) { press(f, "btnClose"); });
        QCOMPARE(form.selectDataSource(QStringLiteral("t"), sources), static_cast<void *>(nullptr));
    }
}

void TestDataSourceSelForm::selectDataSourceWithoutEntries()
{
    DataSourceSelForm form;
    ModalAnswerer answerer(QMessageBox::Ok);
    bool stillOpenAfterWarning = false;
    whenShown([&](DataSourceSelForm *f) {
        press(f, "btnOK"); // the warning's own loop runs (and is answered) inside this press
        stillOpenAfterWarning = f->isVisible();
        press(f, "btnClose");
    });
    QCOMPARE(form.selectDataSource(QStringLiteral("t"), {}), static_cast<void *>(nullptr));
    QVERIFY(stillOpenAfterWarning);
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.at(0).text, QStringLiteral("Please select one datasource."));
}

void TestDataSourceSelForm::oneBackupIsPreselected()
{
    const QString folder = addBackup(QStringLiteral("0123abcd"), backupfixture::infoPlist(QStringLiteral("Ann's iPhone")));
    DataSourceSelForm form;
    whenShown([](DataSourceSelForm *f) { press(f, "btnOK"); });
    DataSourceSelForm::iTunesBackupInfo info;
    QVERIFY(form.selectiTunesBackup(&info));
    QCOMPARE(shownIndex, 0);
    QCOMPARE(shownEntries, QStringList{QStringLiteral("Ann's iPhone")});
    QCOMPARE(shownTitle, QStringLiteral("Please select one iTunes Backup"));
    QCOMPARE(info.dir.absolutePath(), QDir(folder).absolutePath());
    QCOMPARE(info.deviceName, QStringLiteral("Ann's iPhone"));
}

void TestDataSourceSelForm::severalBackupsMustBeChosen()
{
    addBackup(QStringLiteral("0123abcd-20240131-101500"), backupfixture::infoPlist(QStringLiteral("My Phone")));
    const QString plain = addBackup(QStringLiteral("4567cdef"), QByteArray());
    addBackup(QStringLiteral("89abef01"), QByteArray("<plist><dict><key>Device Name</key>"));
    addBackup(QStringLiteral(".hidden"), backupfixture::infoPlist(QStringLiteral("Hidden")));
    QVERIFY(backupfixture::writeFile(backupRoot() + QStringLiteral("/a-file"), QByteArray("x")));

    DataSourceSelForm form;
    ModalAnswerer answerer(QMessageBox::Ok);
    whenShown([](DataSourceSelForm *f) {
        press(f, "btnOK"); // nothing chosen yet: warned, stays open
        combo(f)->setCurrentIndex(combo(f)->findText(QStringLiteral("4567cdef")));
        press(f, "btnOK");
    });
    DataSourceSelForm::iTunesBackupInfo info;
    QVERIFY(form.selectiTunesBackup(&info));
    QCOMPARE(shownIndex, -1);
    shownEntries.sort();
    QCOMPARE(shownEntries, (QStringList{"4567cdef", "89abef01", "My Phone20240131-101500"}));
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.at(0).text, QStringLiteral("Please select one datasource."));
    QCOMPARE(info.dir.absolutePath(), QDir(plain).absolutePath());
    QCOMPARE(info.deviceName, QString());
}

void TestDataSourceSelForm::noBackupRoot()
{
    {
        DataSourceSelForm form;
        whenShown([](DataSourceSelForm *f) { press(f, "btnClose"); });
        DataSourceSelForm::iTunesBackupInfo info;
        info.deviceName = QStringLiteral("untouched");
        QVERIFY(!form.selectiTunesBackup(&info));
        QCOMPARE(shownTitle, QStringLiteral("Fond no iTunes Backup"));
        QVERIFY(!comboEnabled);
        QCOMPARE(info.deviceName, QStringLiteral("untouched"));
    }
    // The hand-pick link still works; a cancelled chooser leaves the dialog open.
    const QString picked = home->path() + QStringLiteral("/elsewhere");
    QVERIFY(backupfixture::writeFile(picked + QStringLiteral("/Info.plist"),
                                     backupfixture::infoPlist(QStringLiteral("Old Phone"))));
    QStringList answers{QString(), picked};
    DataSourceSelForm::setFolderChooser([&answers] { return answers.takeFirst(); });
    DataSourceSelForm form;
    bool openAfterCancelledChooser = false;
    whenShown([&](DataSourceSelForm *f) {
        QLabel *link = f->findChild<QLabel *>(QStringLiteral("btnOpenOther"));
        emit link->linkActivated(QStringLiteral("#"));
        openAfterCancelledChooser = f->isVisible();
        emit link->linkActivated(QStringLiteral("#"));
    });
    DataSourceSelForm::iTunesBackupInfo info;
    QVERIFY(form.selectiTunesBackup(&info));
    QVERIFY(openAfterCancelledChooser);
    QCOMPARE(info.dir.absolutePath(), QDir(picked).absolutePath());
    QCOMPARE(info.deviceName, QStringLiteral("Old Phone"));
}

void TestDataSourceSelForm::pickedFolderWinsOverTheList()
{
    addBackup(QStringLiteral("0123abcd"), backupfixture::infoPlist(QStringLiteral("Listed")));
    const QString picked = home->path() + QStringLiteral("/picked");
    QDir().mkpath(picked);
    DataSourceSelForm::setFolderChooser([picked] { return picked; });
    DataSourceSelForm form;
    whenShown([](DataSourceSelForm *f) {
        emit f->findChild<QLabel *>(QStringLiteral("btnOpenOther"))->linkActivated(QStringLiteral("#"));
    });
    DataSourceSelForm::iTunesBackupInfo info;
    QVERIFY(form.selectiTunesBackup(&info));
    QCOMPARE(shownIndex, 0);
    QCOMPARE(info.dir.absolutePath(), QDir(picked).absolutePath());
    QCOMPARE(info.deviceName, QString());
}

void TestDataSourceSelForm::deviceNameFromInfoPlist_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no Info.plist
    QTest::addColumn<QString>("expected");
    QTest::newRow("XML") << backupfixture::infoPlist(QStringLiteral("Zoë's iPhone & iPad")) << "Zoë's iPhone & iPad";
    QTest::newRow("missing") << QByteArray() << "";
    QTest::newRow("empty") << QByteArray("") << "";
    QTest::newRow("damaged") << backupfixture::infoPlist(QStringLiteral("Ann")).left(150) << "";
    QTest::newRow("binary header, garbage after") << QByteArray("bplist00\x01\x02\x03garbage", 18) << "";
    QTest::newRow("root is an array")
        << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>Device Name</string></array></plist>")
        << "";
    QTest::newRow("name is not a text")
        << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Device Name</key><integer>7</integer></dict></plist>")
        << "";
}

void TestDataSourceSelForm::deviceNameFromInfoPlist()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    const QString folder = addBackup(QStringLiteral("x"), content);
    QCOMPARE(readBackupDeviceName(folder), expected);
}

QObject *newTestDataSourceSelForm()
{
    return new TestDataSourceSelForm;
}

#include "TestDataSourceSelForm.moc"
