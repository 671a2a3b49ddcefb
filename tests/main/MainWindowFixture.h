#pragma once

// What the main-window tests share: a temporary home folder per test, the simulated iPhone and
// the fake adb, stored databases, and ways to look at the window as a user sees it.

#include "AppDataDir.h"
#include "IPhoneSimulator.h"
#include "IosDeviceEvents.h"
#include "LocalDb.h"
#include "MainWindow.h"
#include "ModalAnswerer.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>
#include <QTreeView>
#include <QUrl>
#include <QtTest>

#include <functional>
#include <memory>


namespace mainwintest {

inline const QString kUdid = QStringLiteral("00008030001a2b3c4d5e6f708192a3b4c5d6e7f8");
inline const QString kUdid2 = QStringLiteral("00008030001a2b3c4d5e6f708192a3b4c5d6e7f9");
inline const QString kUdid3 = QStringLiteral("00008030001a2b3c4d5e6f708192a3b4c5d6e7fa");
inline const QString kEntityKey = QStringLiteral("com.apple.syncservices.RecordEntityName");

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A contact database from the template with the named contacts (first and last name and a
// phone each); the contacts listed in `family` join the group "Family".
inline void makeDb(const QString &path, const QStringList &names, const QStringList &family = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    LocalDb db(path, QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
    db.create();
    db.beginTransaction();
    qint64 groupId = family.isEmpty() ? 0 : db.findOrCreateGroup(QStringLiteral("Family"));
    for (const QString &full : names) {
        pim::Contact contact;
        contact.fullName = full;
        db.insertContact(contact);
        pim::Entity name;
        name.values.insert(QStringLiteral("data1"), full);
        name.values.insert(QStringLiteral("data2"), full.section(QLatin1Char(' '), 0, 0));
        name.values.insert(QStringLiteral("data3"), full.section(QLatin1Char(' '), 1));
        db.insertEntity(contact._id, pim::ENTITY_NAME, name);
        pim::Entity phone;
        phone.values.insert(QStringLiteral("data1"), QStringLiteral("+1 555 %1").arg(full.size()));
        phone.values.insert(QStringLiteral("data2"), QStringLiteral("2"));
        db.insertEntity(contact._id, pim::ENTITY_PHONE, phone);
        if (family.contains(full))
            db.setContactGroup(contact._id, groupId, QStringLiteral("Family"));
    }
    db.endTransaction(true);
    db.close();
}

// Opens a context menu by `open` and returns its entries as shown: the text, " [off]" for a
// disabled one, "-" for a separator; empty when no menu appeared.
inline QStringList menuEntries(const std::function<void()> &open)
{
    QStringList entries;
    bool seen = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || seen)
            return;
        seen = true;
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                entries << QStringLiteral("-");
            else
                entries << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" [off]"));
        }
        menu->close();
    });
    timer.start(5);
    open();
    return entries;
}

// The simulator switch that keeps a phone from answering message until it is cleared: a worker
// talking to it waits there, in the middle of its work.
inline QJsonObject holdAt(const char *message, int seconds = 20)
{
    return {{"hold_at", QJsonObject{{"message", message}, {"seconds", seconds}}}};
}

inline QJsonObject contactRecord(const QString &first, const QString &last)
{
    return {{kEntityKey, QStringLiteral("com.apple.contacts.Contact")},
            {QStringLiteral("display as company"), QStringLiteral("person")},
            {QStringLiteral("first name"), first},
            {QStringLiteral("last name"), last}};
}

inline QJsonObject phoneStore()
{
    QJsonObject store;
    store.insert(QStringLiteral("100"), contactRecord(QStringLiteral("Ann"), QStringLiteral("Lee")));
    store.insert(QStringLiteral("600"),
                 QJsonObject{{kEntityKey, QStringLiteral("com.apple.contacts.Phone Number")},
                             {QStringLiteral("contact"), QJsonArray{QStringLiteral("100")}},
                             {QStringLiteral("value"), QStringLiteral("+1 555 0100")},
                             {QStringLiteral("type"), QStringLiteral("mobile")}});
    return store;
}


// The base of both test classes: one window at a time, in a fresh home folder.
class Fixture : public QObject
{
    Q_OBJECT
protected slots:
    void initTestCase();
    void init();
    void cleanup();

protected:
    std::unique_ptr<MainWindow> newWindow();
    QTreeView *treeMain() const { return window->findChild<QTreeView *>(QStringLiteral("treeMain")); }
    QTreeView *treeContacts() const { return window->findChild<QTreeView *>(QStringLiteral("treeContacts")); }
    ItemModelMainTree *tree() const { return static_cast<ItemModelMainTree *>(treeMain()->model()); }
    QString total() const { return window->findChild<QLabel *>(QStringLiteral("lbTotal"))->text(); }
    QStringList names(const ItemModelMainTree::_ItemNode &root) const;
    ItemModelMainTree::_ItemNode *node(const QString &name) const;
    void select(ItemModelMainTree::_ItemNode *n)
    {
        const QModelIndex index = n == &tree()->rootDevice ? tree()->index(0, 0)
            : n == &tree()->rootLocalDb                    ? tree()->index(1, 0)
                                                           : tree()->indexOfNode(n);
        treeMain()->setCurrentIndex(index);
    }
    QString currentName() const { return treeMain()->currentIndex().data().toString(); }
    QStringList actionStates() const;
    void storedFiles();
    void agentPhone();

    IPhoneSimulator sim;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QTemporaryDir> adbState;
    std::unique_ptr<MainWindow> window;
};

inline void Fixture::initTestCase()
{
    // The device library must find the simulator before the first window subscribes.
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
}

inline void Fixture::init()
{
    home = std::make_unique<QTemporaryDir>();
    qputenv("HOME", home->path().toUtf8());
    resetAppDataDirCache();
    adbState = std::make_unique<QTemporaryDir>();
    qputenv("FAKE_ADB_STATE", adbState->path().toUtf8());
    writeFile(adbState->filePath(QStringLiteral("devices")), QByteArray());
}

inline void Fixture::cleanup()
{
    window.reset();
    sim.detach(kUdid);
    sim.detach(kUdid2);
    sim.detach(kUdid3);
}

inline std::unique_ptr<MainWindow> Fixture::newWindow()
{
    auto w = std::make_unique<MainWindow>();
    w->show();
    return w;
}

inline QStringList Fixture::names(const ItemModelMainTree::_ItemNode &root) const
{
    QStringList list;
    for (const ItemModelMainTree::_ItemNode *child : root.children)
        list << child->name;
    return list;
}

inline ItemModelMainTree::_ItemNode *Fixture::node(const QString &name) const
{
    // "Parent/child" names a group under its database or phone node.
    const QString first = name.section(QLatin1Char('/'), 0, 0);
    for (ItemModelMainTree::_ItemNode *root : {&tree()->rootDevice, &tree()->rootLocalDb}) {
        if (root->name == first)
            return root;
        for (ItemModelMainTree::_ItemNode *child : root->children) {
            if (child->name != first)
                continue;
            if (!name.contains(QLatin1Char('/')))
                return child;
            for (ItemModelMainTree::_ItemNode *group : child->children) {
                if (group->name == name.section(QLatin1Char('/'), 1))
                    return group;
            }
        }
    }
    return nullptr;
}

// Backup, I2I, DB2I, A2I, Export, Print, Delete, New, Import file, iTunes: 1 enabled, 0 not.
inline QStringList Fixture::actionStates() const
{
    QString states;
    for (QAction *a : {MainWindow::actBackup, MainWindow::actI2I, MainWindow::actDB2I, MainWindow::actA2I,
                       MainWindow::actExport, MainWindow::actPrint, MainWindow::actDelete,
                       MainWindow::actNewContact, MainWindow::actImportFile, MainWindow::actFromiTunes})
        states += a->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return {states};
}

// The data folder as a returning user has it: two stored virtual iPhones (one with a group), a
// stored virtual Android phone and two local databases of different ages.
inline void Fixture::storedFiles()
{
    const QDir data = appDataDir();
    makeDb(data.filePath(QStringLiteral("ios_virtual/my.phone.db")), {"Ann Lee", "Bob Day"}, {"Bob Day"});
    makeDb(data.filePath(QStringLiteral("ios_virtual/b.db")), {"Cy Twombly"});
    writeFile(data.filePath(QStringLiteral("ios_virtual/notes.txt")), "not a database");
    makeDb(data.filePath(QStringLiteral("android_virtual/pixel.db")), {"Dee Ray"});
    makeDb(data.filePath(QStringLiteral("data/new.db")), {"Eve Moss"});
    makeDb(data.filePath(QStringLiteral("data/old.db")), {"Fay Wong", "Gus Hart", "Hal Ames"},
           {"Gus Hart", "Hal Ames"});
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto &[name, age] : {std::pair{"data/new.db", 10}, std::pair{"data/old.db", 1000}}) {
        QFile f(data.filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(now.addSecs(-age), QFileDevice::FileModificationTime));
    }
}

// The fake adb's phone PHONE1 with the agent installed, holding Zoë Åström (a mobile number); it
// is attached once the test writes its serial into the device list.
inline void Fixture::agentPhone()
{
    writeFile(adbState->filePath(QStringLiteral("packages.PHONE1")), "com.kelvorn.tallowin\n");
    const QJsonObject scenario{
        {"device", "Pixel 7"},
        {"contacts", QJsonArray{QJsonObject{
                         {"id", 100}, {"raw", 100},
                         {"entities", QJsonArray{QJsonObject{{"kind", 1}, {"id", 1},
                                                             {"fields", QJsonArray{"", "Zoë", "", "Åström", ""}}},
                                                 QJsonObject{{"kind", 3}, {"id", 2},
                                                             {"fields", QJsonArray{"mobile", "", "+46 70 1"}}}}}}}}};
    writeFile(adbState->filePath(QStringLiteral("scenario.json")), QJsonDocument(scenario).toJson());
}

// The program finds adb on PATH and its data folder below HOME: both point at fakes. Without
// phones the fake adb is a shell script that never lists one (the simulated one is a Python
// program that needs a second or two to start, which every window pays when it closes).
inline int runTests(QObject &test, int argc, char **argv, bool phones)
{
    qunsetenv("XDG_DATA_HOME");
    QTemporaryDir noPhones;
    if (phones) {
        qputenv("PATH", QByteArray(TEST_SIM_DIR "/android") + ':' + qgetenv("PATH"));
    } else {
        QFile adb(noPhones.filePath(QStringLiteral("adb")));
        if (!adb.open(QIODevice::WriteOnly))
            return 1;
        adb.write("#!/bin/sh\nif [ \"$1\" = devices ]; then echo 'List of devices attached'; fi\n");
        adb.close();
        adb.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(noPhones.path()) + ':' + qgetenv("PATH"));
    }
    QApplication app(argc, argv);
    QTranslator catalogue;
    if (catalogue.load(QStringLiteral(":/en.qm")))
        app.installTranslator(&catalogue);
    return QTest::qExec(&test, argc, argv);
}

} // namespace mainwintest
