#include "AppDataDir.h"
#include "IPhoneSimulator.h"
#include "IosDeviceEvents.h"
#include "LocalDb.h"
#include "MainWindow.h"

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

namespace {

const QString kUdid = QStringLiteral("00008030001a2b3c4d5e6f708192a3b4c5d6e7f8");
const QString kUdid2 = QStringLiteral("00008030001a2b3c4d5e6f708192a3b4c5d6e7f9");
const QString kEntityKey = QStringLiteral("com.apple.syncservices.RecordEntityName");

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A contact database from the template with the named contacts (first and last name and a
// phone each); the contacts listed in `family` join the group "Family".
void makeDb(const QString &path, const QStringList &names, const QStringList &family = {})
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

// Answers every modal message box: records its text and presses OK (or Yes); `onBox` runs
// first and may act while the box is still open.
class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(std::function<void(QMessageBox *)> onBox = {}) : onBox(std::move(onBox))
    {
        connect(&timer, &QTimer::timeout, this, &BoxAnswerer::poll);
        timer.start(5);
    }
    struct Seen
    {
        QString title;
        QString text;
        Qt::TextFormat format;
        QMessageBox::Icon icon;
        Qt::WindowFlags flags;
    };
    QList<Seen> seen;

    int countContaining(const QString &part) const
    {
        int n = 0;
        for (const Seen &s : seen)
            n += s.text.contains(part);
        return n;
    }

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || handled.contains(box))
            return;
        handled.append(box);
        seen.append({box->windowTitle(), box->text(), box->textFormat(), box->icon(), box->windowFlags()});
        if (onBox)
            onBox(box);
        QAbstractButton *button = box->button(QMessageBox::Ok);
        if (!button)
            button = box->button(QMessageBox::Yes);
        if (button)
            button->click();
    }
    std::function<void(QMessageBox *)> onBox;
    QTimer timer;
    QList<QPointer<QMessageBox>> handled;
};

// Opens a context menu by `open` and returns its entries as shown: the text, " [off]" for a
// disabled one, "-" for a separator; empty when no menu appeared.
QStringList menuEntries(const std::function<void()> &open)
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

QJsonObject contactRecord(const QString &first, const QString &last)
{
    return {{kEntityKey, QStringLiteral("com.apple.contacts.Contact")},
            {QStringLiteral("display as company"), QStringLiteral("person")},
            {QStringLiteral("first name"), first},
            {QStringLiteral("last name"), last}};
}

QJsonObject phoneStore()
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

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void emptyDataFolder();
    void storedFilesAndActionStates();
    void searchAndGroups();
    void contextMenus();
    void helpPagesFolderAndAbout();

    void iPhonePlugAndUnplug();
    void lockedIPhoneGetsNoNode();
    void eventsOfABusyPhoneWait();

    void androidPlugAndUnplug();
    void androidSerialOutsideDataFolderRefused();
    void deviceIdRule_data();
    void deviceIdRule();

private:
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

    IPhoneSimulator sim;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QTemporaryDir> adbState;
    std::unique_ptr<MainWindow> window;
};

void TestMainWindow::initTestCase()
{
    // The device library must find the simulator before the first window subscribes.
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
}

void TestMainWindow::init()
{
    home = std::make_unique<QTemporaryDir>();
    qputenv("HOME", home->path().toUtf8());
    resetAppDataDirCache();
    adbState = std::make_unique<QTemporaryDir>();
    qputenv("FAKE_ADB_STATE", adbState->path().toUtf8());
    writeFile(adbState->filePath(QStringLiteral("devices")), QByteArray());
}

void TestMainWindow::cleanup()
{
    window.reset();
    sim.detach(kUdid);
    sim.detach(kUdid2);
}

std::unique_ptr<MainWindow> TestMainWindow::newWindow()
{
    auto w = std::make_unique<MainWindow>();
    w->show();
    return w;
}

QStringList TestMainWindow::names(const ItemModelMainTree::_ItemNode &root) const
{
    QStringList list;
    for (const ItemModelMainTree::_ItemNode *child : root.children)
        list << child->name;
    return list;
}

ItemModelMainTree::_ItemNode *TestMainWindow::node(const QString &name) const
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
QStringList TestMainWindow::actionStates() const
{
    QString states;
    for (QAction *a : {MainWindow::actBackup, MainWindow::actI2I, MainWindow::actDB2I, MainWindow::actA2I,
                       MainWindow::actExport, MainWindow::actPrint, MainWindow::actDelete,
                       MainWindow::actNewContact, MainWindow::actImportFile, MainWindow::actFromiTunes})
        states += a->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return {states};
}

void TestMainWindow::emptyDataFolder()
{
    window = newWindow();
    QCOMPARE(names(tree()->rootDevice), QStringList());
    QCOMPARE(names(tree()->rootLocalDb), QStringList());
    QCOMPARE(tree()->rowCount(), 2);
    QCOMPARE(tree()->index(0, 0).data().toString(), QStringLiteral("Devices"));
    QCOMPARE(tree()->index(1, 0).data().toString(), QStringLiteral("Local Databases"));
    QCOMPARE(actionStates(), QStringList{"0000000011"});
    QCOMPARE(window->windowTitle(), QStringLiteral("Quorvane"));
    QVERIFY(!window->findChild<QLabel *>(QStringLiteral("lbDisplayKeyword"))->isVisible());
    // The data folder's "data" is made; the virtual device folders are not.
    QVERIFY(QFileInfo(appDataDir().filePath(QStringLiteral("data"))).isDir());
    QVERIFY(!appDataDir().exists(QStringLiteral("ios_virtual")));

    // Menus and tool bar as the user sees them.
    QStringList menus;
    for (QAction *a : window->menuBar()->actions())
        menus << a->text();
    QCOMPARE(menus, (QStringList{"File", "Tools", "Help"}));
    QStringList file;
    for (QAction *a : window->menuBar()->actions().at(0)->menu()->actions())
        file << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(file, (QStringList{"Backup Contacts", "Phone to Phone Transfer", "Restore Contacts to iPhone", "-",
                                "Export Contacts to File", "Print Contacts", "Add Contact", "Import",
                                "Delete Contact", "-", "Open Database Folder", "Exit"}));
    QCOMPARE(MainWindow::actNewContact->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
    auto *toolBar = window->findChild<QToolBar *>(QStringLiteral("toolBar"));
    QCOMPARE(toolBar->actions().size(), 11);
    QCOMPARE(toolBar->actions().at(4)->isSeparator(), true);
    QCOMPARE(toolBar->actions().at(0), MainWindow::actBackup);

    // The resize rule: 220 for the tree, the rest halved; the list's columns share what is left.
    auto *splitter = window->findChild<QSplitter *>(QStringLiteral("splitter"));
    for (int width : {1000, 1001}) {
        QResizeEvent resize(QSize(width, 600), window->size());
        QApplication::sendEvent(window.get(), &resize);
        QHeaderView *header = treeContacts()->header();
        QCOMPARE(header->sectionSize(0), 146);
        QCOMPARE(header->sectionSize(1), 73);
        QCOMPARE(header->sectionSize(2), 73);
        QCOMPARE(splitter->sizes().value(0), 220);
    }
}

// The data folder as a returning user has it: two stored virtual iPhones (one with a group), a
// stored virtual Android phone and two local databases of different ages.
void TestMainWindow::storedFiles()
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

void TestMainWindow::storedFilesAndActionStates()
{
    storedFiles();
    window = newWindow();
    QCOMPARE(names(tree()->rootDevice), (QStringList{"b", "my", "pixel"}));
    QCOMPARE(names(tree()->rootLocalDb), (QStringList{"old.db", "new.db"}));
    auto *my = static_cast<ItemModelMainTree::_DBItemNode *>(node("my"));
    QCOMPARE(my->devId, QStringLiteral("my.phone.db"));
    QCOMPARE(my->deviceType, int(ItemModelMainTree::DEVICE_TYPE_IOS));
    QCOMPARE(static_cast<ItemModelMainTree::_DBItemNode *>(node("pixel"))->deviceType,
             int(ItemModelMainTree::DEVICE_TYPE_ANDROID));
    // The last stored device is current, and its contacts are listed.
    QCOMPARE(currentName(), QStringLiteral("pixel"));
    QCOMPARE(total(), QStringLiteral("Total:1"));
    QVERIFY(treeMain()->isExpanded(tree()->indexOfNode(node("my"))));

    // Two iPhones are there (both stored), so iPhone to iPhone is offered on an iPhone's node.
    const QList<std::pair<QString, QString>> table{
        {"Devices", "0000000011"},   {"Local Databases", "0000000011"}, {"my", "1100111111"},
        {"my/Family", "1100111111"}, {"pixel", "1001110011"},           {"old.db", "0010111111"},
        {"old.db/Family", "0010111111"}, {"new.db", "0010111111"},
    };
    for (const auto &[name, states] : table) {
        select(node("Devices"));
        select(node(name));
        QVERIFY2(node(name), qPrintable(name));
        QCOMPARE(currentName(), name.section(QLatin1Char('/'), -1));
        QVERIFY2(actionStates() == QStringList{states},
                 qPrintable(name + QStringLiteral(": ") + actionStates().join(QString())));
    }
    // A root empties the list.
    select(node("old.db"));
    select(node("Local Databases"));
    QCOMPARE(total(), QStringLiteral("Total:0"));
    QCOMPARE(treeContacts()->model()->rowCount(), 0);
}

void TestMainWindow::searchAndGroups()
{
    storedFiles();
    window = newWindow();
    auto *keywordLabel = window->findChild<QLabel *>(QStringLiteral("lbDisplayKeyword"));
    auto *keyword = window->findChild<QLineEdit *>(QStringLiteral("txtKeyword"));
    auto *search = window->findChild<QToolButton *>(QStringLiteral("btnSearch"));

    select(node("old.db"));
    QCOMPARE(total(), QStringLiteral("Total:3"));
    // After choosing a node no contact is selected.
    QCOMPARE(treeContacts()->selectionModel()->selectedRows().size(), 0);

    keyword->setText(QStringLiteral("  gus "));
    QTest::mouseClick(search, Qt::LeftButton);
    QCOMPARE(total(), QStringLiteral("Total:1"));
    QVERIFY(keywordLabel->isVisible());
    QCOMPARE(keywordLabel->text(), QStringLiteral("Keyword:gus"));
    // The first match is selected.
    QCOMPARE(treeContacts()->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(treeContacts()->model()->index(0, 0).data().toString(), QStringLiteral("Gus Hart"));

    keyword->setText(QStringLiteral("nobody"));
    QTest::keyClick(keyword, Qt::Key_Return);
    QCOMPARE(total(), QStringLiteral("Total:0"));
    QVERIFY(keywordLabel->isVisible());

    keyword->setText(QStringLiteral("   "));
    QTest::keyClick(keyword, Qt::Key_Return);
    QCOMPARE(total(), QStringLiteral("Total:3"));
    QVERIFY(!keywordLabel->isVisible());

    // A group lists its members only; choosing another node clears the keyword.
    keyword->setText(QStringLiteral("gus"));
    QTest::keyClick(keyword, Qt::Key_Return);
    select(node("old.db/Family"));
    QCOMPARE(total(), QStringLiteral("Total:2"));
    QVERIFY(keyword->text().isEmpty());
    QVERIFY(!keywordLabel->isVisible());
    QCOMPARE(treeContacts()->model()->index(1, 0).data().toString(), QStringLiteral("Hal Ames"));
    // A search inside a group stays inside it.
    keyword->setText(QStringLiteral("a"));
    QTest::keyClick(keyword, Qt::Key_Return);
    QCOMPARE(total(), QStringLiteral("Total:2"));
}

void TestMainWindow::contextMenus()
{
    storedFiles();
    window = newWindow();
    auto treeMenu = [this](const QString &name) {
        select(node(name));
        return menuEntries([this] {
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
            QApplication::sendEvent(treeMain()->viewport(), &event);
        });
    };
    const QStringList phoneCommon{"-", "Export Contacts to File", "Print Contacts"};
    QCOMPARE(treeMenu("Devices"), QStringList());
    QCOMPARE(treeMenu("Local Databases"), (QStringList{"Open Database Folder", "Import from iTunes", "Import from File"}));
    QCOMPARE(treeMenu("my"), (QStringList{"Backup Contacts", "iPhone to iPhone"} + phoneCommon
                                 + QStringList{"Add Contact", "Delete Contact", "-", "Disconnect Device"}));
    QCOMPARE(treeMenu("my/Family"), (QStringList{"Backup Contacts", "iPhone to iPhone"} + phoneCommon
                                        + QStringList{"Add Contact", "Delete Contact", "-"}));
    QCOMPARE(treeMenu("pixel"), (QStringList{"Backup Contacts", "Android to iPhone"} + phoneCommon
                                    + QStringList{"-", "Disconnect Device"}));
    QCOMPARE(treeMenu("old.db"), (QStringList{"Restore Contacts to iPhone", "-", "Export Contacts to File",
                                              "Print Contacts", "Add Contact", "Delete Local Database"}));
    QCOMPARE(treeMenu("old.db/Family"), (QStringList{"Restore Contacts to iPhone", "-", "Export Contacts to File",
                                                     "Print Contacts", "Add Contact", "Delete Contact"}));

    auto contactMenu = [this](const QList<int> &rows) {
        treeContacts()->selectionModel()->clearSelection();
        for (int row : rows)
            treeContacts()->selectionModel()->select(treeContacts()->model()->index(row, 0),
                                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
        return menuEntries([this] {
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
            QApplication::sendEvent(treeContacts()->viewport(), &event);
        });
    };
    select(node("old.db"));
    QCOMPARE(contactMenu({}), QStringList());
    const QStringList selectionCommon{"-", "Export selected contacts", "Print selected contacts"};
    QCOMPARE(contactMenu({0}), (QStringList{"Restore selected contacts to iPhone"} + selectionCommon
                                   + QStringList{"Edit Contact", "Set Contact Group", "Delete selected contacts"}));
    QCOMPARE(contactMenu({0, 2}), (QStringList{"Restore selected contacts to iPhone"} + selectionCommon
                                      + QStringList{"Edit Contact [off]", "Set Contact Group",
                                                    "Delete selected contacts"}));
    select(node("pixel"));
    QCOMPARE(contactMenu({0}), (QStringList{"Backup selected contacts", "Transfer selected contacts from Android to iPhone"}
                                   + selectionCommon));
    select(node("b"));
    QCOMPARE(contactMenu({0}), (QStringList{"Backup selected contacts", "Transfer selected contacts from iPhone to iPhone"}
                                   + selectionCommon
                                   + QStringList{"Edit Contact", "Set Contact Group", "Delete selected contacts"}));

    // "Disconnect Device" removes the node; the stored phone comes back at the next start.
    select(node("pixel"));
    const QStringList entries = menuEntries([this] {
        QTimer::singleShot(0, [] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (menu)
                menu->actions().constLast()->trigger();
        });
        QMetaObject::invokeMethod(window.get(), "treeCreateContextMenu");
    });
    Q_UNUSED(entries);
    QTRY_COMPARE(names(tree()->rootDevice), (QStringList{"b", "my"}));
}

void TestMainWindow::helpPagesFolderAndAbout()
{
    QList<QUrl> opened;
    const DesktopOpener previous = setDesktopOpener([&opened](const QUrl &url) { opened << url; });
    window = newWindow();
    QDir(appDataDir().filePath(QStringLiteral("data"))).removeRecursively();
    auto trigger = [this](const QString &menuTitle, const QString &entry) {
        for (QAction *m : window->menuBar()->actions()) {
            if (m->text() != menuTitle)
                continue;
            for (QAction *a : m->menu()->actions()) {
                if (a->text() == entry)
                    a->trigger();
            }
        }
    };
    trigger("Help", "Help");
    trigger("Help", "Feedback and support");
    trigger("Tools", "Check update");
    trigger("File", "Open Database Folder");
    setDesktopOpener(previous);
    QCOMPARE(opened.size(), 4);
    QCOMPARE(opened.at(0).toString(), QStringLiteral("https://www.example.com/quorvane/help.html"));
    QCOMPARE(opened.at(1).toString(), QStringLiteral("https://www.example.com/support.html"));
    // No volume serial to read here: the address carries the stand-in number.
    QCOMPARE(opened.at(2).toString(),
             QStringLiteral("https://www.example.com/app_check_update.php?pid=5E0D2C94A7B31F68D09E4B7A21C6F85D&ver=1&vs=123456"));
    QCOMPARE(opened.at(3), QUrl::fromLocalFile(appDataDir().filePath(QStringLiteral("data"))));
    QVERIFY(QFileInfo(appDataDir().filePath(QStringLiteral("data"))).isDir());

    QString product;
    QString homePage;
    bool parentless = false;
    QTimer::singleShot(0, [&] {
        QWidget *about = QApplication::activeModalWidget();
        QVERIFY(about);
        QCOMPARE(about->objectName(), QStringLiteral("AboutUsForm"));
        parentless = about->parentWidget() == nullptr;
        product = about->findChild<QLabel *>(QStringLiteral("lbProduct"))->text();
        homePage = about->findChild<QLabel *>(QStringLiteral("lbHomePage"))->text();
        QTest::mouseClick(about->findChild<QPushButton *>(QStringLiteral("btnOK")), Qt::LeftButton);
    });
    trigger("Help", "About");
    QVERIFY(parentless);
    QCOMPARE(product, QStringLiteral("Quorvane v3.0.01"));
    QVERIFY2(homePage.contains(QLatin1String("href=\"https://www.example.com/\"")), qPrintable(homePage));
}

void TestMainWindow::iPhonePlugAndUnplug()
{
    window = newWindow();
    BoxAnswerer answerer;
    sim.seedStore(kUdid, phoneStore());
    QVERIFY(sim.attach(kUdid, QStringLiteral("Ann's iPhone")));
    QTRY_COMPARE_WITH_TIMEOUT(names(tree()->rootDevice), QStringList{"Ann's iPhone"}, 20000);
    // The tips came first, as rich text in a frameless box titled with the product name.
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.at(0).title, QStringLiteral("Quorvane"));
    QCOMPARE(answerer.seen.at(0).format, Qt::RichText);
    QVERIFY(answerer.seen.at(0).text.contains(QLatin1String("<b>Notes:</b>")));
    QVERIFY(answerer.seen.at(0).flags & Qt::FramelessWindowHint);
    // The node is current and expanded, and the phone's contacts are listed.
    QCOMPARE(currentName(), QStringLiteral("Ann's iPhone"));
    QVERIFY(treeMain()->isExpanded(treeMain()->currentIndex()));
    QCOMPARE(total(), QStringLiteral("Total:1"));
    QCOMPARE(treeContacts()->model()->index(0, 0).data().toString(), QStringLiteral("Ann Lee"));
    QVERIFY(QFileInfo::exists(appDataDir().filePath(QStringLiteral("ios_cache/") + kUdid)));
    // One iPhone: nothing to transfer to another.
    QCOMPARE(actionStates(), QStringList{"1000111111"});

    // A pairing and a phone seen over the network change nothing.
    QVERIFY(sim.command({{"cmd", "pair"}, {"udid", kUdid}}).value("ok").toBool());
    const QByteArray udid = kUdid2.toLatin1();
    idevice_event_t network{IDEVICE_DEVICE_ADD, udid.constData(), CONNECTION_NETWORK};
    iosDeviceEventCallback(&network, window.get());
    const QByteArray plugged = kUdid.toLatin1();
    idevice_event_t gone{IDEVICE_DEVICE_REMOVE, plugged.constData(), CONNECTION_NETWORK};
    QTest::qWait(1500);
    iosDeviceEventCallback(&gone, window.get());
    QTest::qWait(300);
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(names(tree()->rootDevice), QStringList{"Ann's iPhone"});

    QVERIFY(sim.detach(kUdid));
    QTRY_COMPARE_WITH_TIMEOUT(names(tree()->rootDevice), QStringList(), 10000);
    QCOMPARE(answerer.seen.size(), 1);
}

void TestMainWindow::lockedIPhoneGetsNoNode()
{
    window = newWindow();
    BoxAnswerer answerer;
    sim.seedStore(kUdid, phoneStore());
    QVERIFY(sim.attach(kUdid, QStringLiteral("Locked"), {{"trust", "locked"}}));
    // The tips, then the read-in's error.
    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 2, 20000);
    QCOMPARE(answerer.seen.at(1).icon, QMessageBox::Critical);
    QTest::qWait(200);
    QCOMPARE(names(tree()->rootDevice), QStringList());
    QVERIFY(sim.detach(kUdid));
    QTest::qWait(500);
    QCOMPARE(names(tree()->rootDevice), QStringList());
    QCOMPARE(answerer.seen.size(), 2);

    // An id that cannot name a file is refused before anything is shown or written.
    QMetaObject::invokeMethod(window.get(), "iosDeviceConnected", Q_ARG(QString, QStringLiteral("../x")));
    QCOMPARE(answerer.seen.size(), 3);
    QCOMPARE(answerer.seen.at(2).icon, QMessageBox::Warning);
    QVERIFY(answerer.seen.at(2).text.contains(QLatin1String("\"../x\"")));
    QVERIFY(!QFileInfo::exists(appDataDir().filePath(QStringLiteral("x"))));
}

void TestMainWindow::eventsOfABusyPhoneWait()
{
    makeDb(appDataDir().filePath(QStringLiteral("android_virtual/other.db")), {"Dee Ray"});
    window = newWindow();
    QStringList devicesDuringTips;
    BoxAnswerer answerer([&](QMessageBox *box) {
        if (!box->text().contains(QLatin1String("Notes:")))
            return;
        // While the phone's own flow runs, its unplug waits; another phone's goes through.
        QMetaObject::invokeMethod(window.get(), "iosDeviceDisconnected", Qt::QueuedConnection,
                                  Q_ARG(QString, kUdid));
        QMetaObject::invokeMethod(window.get(), "androidDeviceDisconnected", Qt::QueuedConnection,
                                  Q_ARG(QString, QStringLiteral("other.db")));
        QCoreApplication::processEvents();
        devicesDuringTips = names(tree()->rootDevice);
    });
    sim.seedStore(kUdid, phoneStore());
    QVERIFY(sim.attach(kUdid, QStringLiteral("Ann's iPhone")));
    // The queued event's slot runs the whole flow before the wait below looks again.
    QTRY_VERIFY_WITH_TIMEOUT(!answerer.seen.isEmpty(), 20000);
    QCOMPARE(devicesDuringTips, QStringList());
    // The read-in ran to its end (no error box) and then the held unplug removed the new node.
    QCOMPARE(answerer.seen.size(), 1);
    QVERIFY(sim.messages(kUdid).contains(QStringLiteral("SDMessageGetAllRecordsFromDevice")));
    QCOMPARE(names(tree()->rootDevice), QStringList());
}

void TestMainWindow::androidPlugAndUnplug()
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
    window = newWindow();
    BoxAnswerer answerer;
    writeFile(adbState->filePath(QStringLiteral("devices")), "PHONE1\tdevice\n");
    QTRY_COMPARE_WITH_TIMEOUT(names(tree()->rootDevice), QStringList{"Pixel 7"}, 30000);
    QCOMPARE(currentName(), QStringLiteral("Pixel 7"));
    QCOMPARE(total(), QStringLiteral("Total:1"));
    QCOMPARE(treeContacts()->model()->index(0, 0).data().toString(), QStringLiteral("Zoë Åström"));
    QVERIFY(QFileInfo::exists(appDataDir().filePath(QStringLiteral("android_cache/PHONE1"))));
    QCOMPARE(answerer.seen.size(), 0);

    writeFile(adbState->filePath(QStringLiteral("devices")), QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(names(tree()->rootDevice), QStringList(), 10000);
}

void TestMainWindow::androidSerialOutsideDataFolderRefused()
{
    window = newWindow();
    BoxAnswerer answerer;
    writeFile(adbState->filePath(QStringLiteral("devices")), "../evil\tdevice\n");
    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 1, 10000);
    QCOMPARE(answerer.seen.at(0).icon, QMessageBox::Warning);
    QVERIFY2(answerer.seen.at(0).text.contains(QLatin1String("\"../evil\"")), qPrintable(answerer.seen.at(0).text));
    QCOMPARE(names(tree()->rootDevice), QStringList());
    // Nothing named after the serial anywhere below the home folder, and the phone was not asked.
    QDirIterator it(home->path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        QVERIFY2(it.next().section(QLatin1Char('/'), -1) != QLatin1String("evil"), qPrintable(it.filePath()));
    QFile log(adbState->filePath(QStringLiteral("adb.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(!log.readAll().contains("../evil"));
}

void TestMainWindow::deviceIdRule_data()
{
    QTest::addColumn<QString>("devId");
    QTest::addColumn<bool>("usable");
    QTest::newRow("UDID") << kUdid << true;
    QTest::newRow("adb serial") << "R58M123ABC" << true;
    QTest::newRow("emulator") << "emulator-5554" << true;
    QTest::newRow("adb over TCP") << "192.168.1.5:5555" << true;
    QTest::newRow("stored file name") << "my.phone.db" << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("parent") << ".." << false;
    QTest::newRow("dots inside") << "a..b" << false;
    QTest::newRow("NUL") << QString::fromLatin1("a\0b", 3) << false;
    QTest::newRow("line break") << "a\nb" << false;
    QTest::newRow("escape") << "a\x1b" "b" << false;
    QTest::newRow("delete") << "a\x7f" << false;
}

void TestMainWindow::deviceIdRule()
{
    QFETCH(QString, devId);
    QFETCH(bool, usable);
    QCOMPARE(isUsableDeviceId(devId), usable);
}

int main(int argc, char **argv)
{
    // The program finds adb on PATH and its data folder below HOME: both point at the fakes.
    qunsetenv("XDG_DATA_HOME");
    qputenv("PATH", QByteArray(TEST_SIM_DIR "/android") + ':' + qgetenv("PATH"));
    QApplication app(argc, argv);
    QTranslator catalogue;
    if (catalogue.load(QStringLiteral(":/en.qm")))
        app.installTranslator(&catalogue);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestMainWindow.moc"
