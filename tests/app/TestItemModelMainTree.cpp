/*
 * Checks the two-root navigation tree. Row 0 is the Devices root and row 1 the Local Databases
 * root, held as the members rootDevice and rootLocalDb. addDeviceNode and addLocalDbNode hang
 * database nodes under those roots, loadGroups fills a node with one child per group in its
 * LocalDb, and removeDevice, removeChild and removeAllChildren take nodes away again. Index
 * internal pointers are the node objects themselves, and indexOfNode maps a node back to its
 * index. Each database is a real file that makeDb creates in a temporary directory.
 */
#include "ItemModelMainTree.h"
#include "LocalDb.h"
#include "MyTreeView.h"

#include <QAbstractItemModelTester>
#include <QContextMenuEvent>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QTranslator>
#include <QTreeView>
#include <QtTest>

using Tree = ItemModelMainTree;

class TestItemModelMainTree : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void emptyTreeShowsTwoRoots();
    void nodesComeAndGoUnderTheContract();
    void parentStaysRightAfterRemovalAbove();
    void loadGroupsRebuildsWithoutDuplicates();
    void loadGroupsFailureLeavesTreeUntouched();
    void removeDeviceTakesFirstMatchOnly();
    void deviceCountCountsOneType();
    void removingNodeReleasesDatabase();
    void icons_data();
    void icons();
    void treeViewSignals();
    void toolTipsShowMarkupAsText();

private:
    // Creates a database file with the given name in the shared temporary directory and adds each
    // listed group to it.
    QSharedPointer<LocalDb> makeDb(const QString &name, const QStringList &groups);

    // Kept as a member so it stays alive from installTranslator until cleanupTestCase removes it.
    QTranslator translator;
    // Lives for the whole test case; each database file is created inside it.
    QTemporaryDir dir;
};

void TestItemModelMainTree::initTestCase()
{
    QVERIFY(dir.isValid());
    // Root labels such as "Devices" are compared in English, so the translation must load before
    // any test runs.
    QVERIFY(translator.load(QStringLiteral(":/en.qm")));
    QCoreApplication::installTranslator(&translator);
}

void TestItemModelMainTree::cleanupTestCase()
{
    QCoreApplication::removeTranslator(&translator);
}

QSharedPointer<LocalDb> TestItemModelMainTree::makeDb(const QString &name, const QStringList &groups)
{
    auto db = QSharedPointer<LocalDb>::create(dir.filePath(name),
                                              QSharedPointer<LocalDbCombineRule>::create());
    // The database is created and opened before any group is written to it.
    db->create();
    db->ensureOpen();
    for (const QString &group : groups)
        db->findOrCreateGroup(group);
    return db;
}

// A new model has exactly the two roots, each with one column and no children. The roots' index
// pointers are the addresses of the root members, and both have deviceType 0.
void TestItemModelMainTree::emptyTreeShowsTwoRoots()
{
    Tree model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), 1);
    const QModelIndex devices = model.index(0, 0);
    const QModelIndex databases = model.index(1, 0);
    QCOMPARE(devices.internalPointer(), &model.rootDevice);
    QCOMPARE(databases.internalPointer(), &model.rootLocalDb);
    QCOMPARE(devices.data().toString(), QStringLiteral("Devices"));
    QCOMPARE(databases.data().toString(), QStringLiteral("Local Databases"));
    QCOMPARE(databases.data(Qt::ToolTipRole).toString(), QStringLiteral("Local Databases"));
    QCOMPARE(model.rowCount(devices), 0);
    QCOMPARE(model.rowCount(databases), 0);
    QCOMPARE(model.columnCount(devices), 1);
    // Row 2 lies past the two roots.
    QVERIFY(!model.index(2, 0).isValid());
    // The tree shows no header text.
    QVERIFY(!model.headerData(0, Qt::Horizontal).isValid());
    QCOMPARE(model.rootDevice.deviceType, 0);
    QCOMPARE(model.rootLocalDb.deviceType, 0);
}

void TestItemModelMainTree::nodesComeAndGoUnderTheContract()
{
    Tree model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTreeView view;
    view.setModel(&model);
    view.expandAll();
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    Tree::_DBItemNode *phone = model.addDeviceNode(makeDb("p1.db", {"Friends", "Work"}),
                                                   QStringLiteral("Pixel"), QStringLiteral("serial1"),
                                                   Tree::DEVICE_TYPE_ANDROID);
    QCOMPARE(inserted.count(), 1);
    // Adding a device is announced as one insertion at row 0 under the Devices root.
    QCOMPARE(inserted.last().at(0).value<QModelIndex>(), model.index(0, 0));
    QCOMPARE(inserted.last().at(1).toInt(), 0);
    model.loadGroups(phone);
    Tree::_DBItemNode *local = model.addLocalDbNode(makeDb("l1.db", {"Family"}),
                                                    QStringLiteral("backup"));
    model.loadGroups(local);
    // Each root now holds one node, and the phone has gained the two groups from its database.
    QCOMPARE(model.rowCount(model.index(0, 0)), 1);
    QCOMPARE(model.rowCount(model.index(1, 0)), 1);
    QCOMPARE(model.rowCount(model.indexOfNode(phone)), 2);
    QCOMPARE(model.indexOfNode(phone).data().toString(), QStringLiteral("Pixel"));
    // A local database node has no device id and deviceType 0; only device nodes set those.
    QCOMPARE(local->devId, QString());
    QCOMPARE(local->kind, int(Tree::TYPE_LOCALDB));
    QCOMPARE(local->deviceType, 0);

    // Select a group, then take its phone away: the view and its selection follow.
    const QModelIndex group = model.index(1, 0, model.indexOfNode(phone));
    // Row 1 is Work because groups are ordered by name, as loadGroupsRebuildsWithoutDuplicates
    // also shows with Alpha before Zoo.
    QCOMPARE(group.data().toString(), QStringLiteral("Work"));
    view.setCurrentIndex(group);
    // Removing the phone takes its whole subtree away in one rowsRemoved, even though the view's
    // current index sits on one of its groups.
    model.removeDevice(QStringLiteral("serial1"));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    // Afterwards the current index is either invalid or still carries a node pointer, never a null
    // one.
    QVERIFY(!view.currentIndex().isValid() || view.currentIndex().internalPointer() != nullptr);

    model.removeChild(&model.rootLocalDb, 5); // out of range: nothing
    // A negative row is ignored as well; the removal count stays at the single earlier one.
    model.removeChild(&model.rootLocalDb, -1);
    QCOMPARE(removed.count(), 1);
    model.removeAllChildren(local);
    // Clearing the local database's groups is one more removal announcement.
    QCOMPARE(removed.count(), 2);
    QCOMPARE(model.rowCount(model.indexOfNode(local)), 0);
    model.removeAllChildren(local); // nothing left: no announcement
    QCOMPARE(removed.count(), 2);
}

// parent() must report a row that reflects removals above the parent. After device A is removed
// from above device B, B's group must report B at row 0, even before B's index is asked for again.
void TestItemModelMainTree::parentStaysRightAfterRemovalAbove()
{
    Tree model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.addDeviceNode(makeDb("a.db", {}), QStringLiteral("A"), QStringLiteral("a"),
                        Tree::DEVICE_TYPE_IOS);
    Tree::_DBItemNode *b = model.addDeviceNode(makeDb("b.db", {"G"}), QStringLiteral("B"),
                                               QStringLiteral("b"), Tree::DEVICE_TYPE_IOS);
    model.loadGroups(b);
    // Group G is row 0 under B, and B is row 1 under the Devices root.
    const QModelIndex groupBefore = model.index(0, 0, model.index(1, 0, model.index(0, 0)));
    QCOMPARE(model.parent(groupBefore).row(), 1);
    // The persistent index is moved by the model's removal bookkeeping, so it follows B to row 0.
    const QPersistentModelIndex persistentB = model.indexOfNode(b);

    model.removeDevice(QStringLiteral("a"));
    QCOMPARE(persistentB.row(), 0);
    // Asked before anyone hands B's index out again, the group's parent is already B at row 0.
    const QModelIndex groupAfter = model.index(0, 0, persistentB);
    QCOMPARE(model.parent(groupAfter).row(), 0);
    QCOMPARE(model.parent(groupAfter).internalPointer(), b);
    QCOMPARE(model.indexOfNode(b).row(), 0);
    // indexOfNode gives no index for a root object, even though model.index(0, 0) points at
    // rootDevice.
    QVERIFY(!model.indexOfNode(&model.rootDevice).isValid());
}

// Calling loadGroups twice replaces the children instead of adding them again. Each call is
// announced by one layoutChanged, even for a database without groups.
void TestItemModelMainTree::loadGroupsRebuildsWithoutDuplicates()
{
    Tree model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSharedPointer<LocalDb> db = makeDb("g.db", {"Zoo", "Alpha"});
    Tree::_DBItemNode *node = model.addLocalDbNode(db, QStringLiteral("g"));
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    model.loadGroups(node);
    model.loadGroups(node);
    QCOMPARE(layout.count(), 2);
    QCOMPARE(node->children.size(), 2);
    // Children are group nodes. Their shown name matches the copied group record, which has a
    // positive database id, kind TYPE_GROUP and deviceType 0.
    auto *first = static_cast<Tree::_GroupItemNode *>(node->children.at(0));
    QCOMPARE(first->name, QStringLiteral("Alpha"));
    QCOMPARE(first->group.name, QStringLiteral("Alpha"));
    QVERIFY(first->group._id > 0);
    QCOMPARE(first->kind, int(Tree::TYPE_GROUP));
    QCOMPARE(first->deviceType, 0);

    Tree::_DBItemNode *empty = model.addLocalDbNode(makeDb("e.db", {}), QStringLiteral("e"));
    model.loadGroups(empty);
    QCOMPARE(layout.count(), 3);
    // An empty database leaves the node childless but is still announced.
    QCOMPARE(empty->children.size(), 0);
}

// When reading the groups throws, the existing children stay and no removal is announced, so the
// groups must be read before the tree is touched.
void TestItemModelMainTree::loadGroupsFailureLeavesTreeUntouched()
{
    Tree model;
    QSharedPointer<LocalDb> db = makeDb("f.db", {"Keep"});
    Tree::_DBItemNode *node = model.addLocalDbNode(db, QStringLiteral("f"));
    model.loadGroups(node);
    // A database whose file cannot be opened any more.
    node->db = QSharedPointer<LocalDb>::create(dir.filePath("missing/dir/none.db"),
                                               QSharedPointer<LocalDbCombineRule>::create());
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // Passes only if loadGroups throws something derived from std::exception.
    QVERIFY_THROWS_EXCEPTION(std::exception, model.loadGroups(node));
    QCOMPARE(removed.count(), 0);
    QCOMPARE(node->children.size(), 1);
}

// Serials match exactly and case-sensitively, and when two nodes share one serial only the first
// in list order is removed.
void TestItemModelMainTree::removeDeviceTakesFirstMatchOnly()
{
    Tree model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.addDeviceNode(makeDb("r1.db", {}), QStringLiteral("one"), QStringLiteral("same"),
                        Tree::DEVICE_TYPE_IOS);
    model.addDeviceNode(makeDb("r2.db", {}), QStringLiteral("two"), QStringLiteral("same"),
                        Tree::DEVICE_TYPE_IOS);
    model.removeDevice(QStringLiteral("SAME")); // exact, case-sensitive
    model.removeDevice(QStringLiteral("other"));
    QCOMPARE(model.rootDevice.children.size(), 2);
    model.removeDevice(QStringLiteral("same"));
    QCOMPARE(model.rootDevice.children.size(), 1);
    // The remaining node is the one added second.
    QCOMPARE(model.rootDevice.children.first()->name, QStringLiteral("two"));
}

// Counts device nodes by deviceType; local database nodes are never counted.
void TestItemModelMainTree::deviceCountCountsOneType()
{
    Tree model;
    model.addDeviceNode(makeDb("c1.db", {}), "i1", "i1", Tree::DEVICE_TYPE_IOS);
    model.addDeviceNode(makeDb("c2.db", {}), "a1", "a1", Tree::DEVICE_TYPE_ANDROID);
    model.addDeviceNode(makeDb("c3.db", {}), "i2", "i2", Tree::DEVICE_TYPE_IOS);
    model.addLocalDbNode(makeDb("c4.db", {}), "local");
    QCOMPARE(model.deviceCount(Tree::DEVICE_TYPE_IOS), 2);
    QCOMPARE(model.deviceCount(Tree::DEVICE_TYPE_ANDROID), 1);
    QCOMPARE(model.deviceCount(0), 0); // local databases are no phones
}

// A tree node holds a shared reference to its database. After the test's own pointer goes out of
// scope, the database lives on until its node is removed.
void TestItemModelMainTree::removingNodeReleasesDatabase()
{
    Tree model;
    QWeakPointer<LocalDb> watched;
    {
        QSharedPointer<LocalDb> db = makeDb("w.db", {"G"});
        watched = db;
        model.loadGroups(model.addDeviceNode(db, "p", "p", Tree::DEVICE_TYPE_IOS));
    }
    // Only the node's reference keeps the database alive here.
    QVERIFY(!watched.isNull());
    model.removeChild(&model.rootDevice, 0);
    // Removing the node drops the last reference, which destroys the database.
    QVERIFY(watched.isNull());
}

// Columns: node kind, device type and the resource expected as icon; an empty name means no icon
// at all. Device type 7 is neither of the two named phone types.
void TestItemModelMainTree::icons_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("deviceType");
    QTest::addColumn<QString>("picture");
    QTest::newRow("iPhone") << int(Tree::TYPE_DEVICE) << int(Tree::DEVICE_TYPE_IOS)
                            << ":res/icon_iPhone.png";
    QTest::newRow("Android") << int(Tree::TYPE_DEVICE) << int(Tree::DEVICE_TYPE_ANDROID)
                             << ":res/icon_android.png";
    QTest::newRow("unknown phone") << int(Tree::TYPE_DEVICE) << 7 << QString();
    QTest::newRow("local database") << int(Tree::TYPE_LOCALDB) << 0 << ":res/icon_database.png";
    QTest::newRow("group") << int(Tree::TYPE_GROUP) << 0 << ":res/group.png";
}

void TestItemModelMainTree::icons()
{
    QFETCH(int, kind);
    QFETCH(int, deviceType);
    QFETCH(QString, picture);
    Tree model;
    // The group row uses a device node with deviceType 0 and then steps into its first group.
    Tree::_DBItemNode *node = kind == Tree::TYPE_LOCALDB
        ? model.addLocalDbNode(makeDb("icon.db", {"G"}), "n")
        : model.addDeviceNode(makeDb("icon.db", {"G"}), "n", "id", deviceType);
    QModelIndex index = model.indexOfNode(node);
    if (kind == Tree::TYPE_GROUP) {
        model.loadGroups(node);
        index = model.index(0, 0, index);
    }
    QVERIFY(index.isValid());
    // Every row, even an unknown phone, shows its name.
    QVERIFY(!index.data().toString().isEmpty());
    const QPixmap shown = index.data(Qt::DecorationRole).value<QPixmap>();
    if (picture.isEmpty()) {
        // An unknown phone type gets a null pixmap instead of a picture.
        QVERIFY(shown.isNull());
        return;
    }
    // Node icons are scaled to 18 pixels wide and compared pixel by pixel with the resource scaled
    // the same way.
    QCOMPARE(shown.width(), 18);
    QCOMPARE(shown.toImage(), QPixmap(picture).scaledToWidth(18).toImage());

    // The roots carry their own pictures.
    QCOMPARE(model.index(0, 0).data(Qt::DecorationRole).value<QPixmap>().toImage(),
             QPixmap(":res/icon_devices.png").toImage());
    // Unlike node icons, the root pictures are compared at the resource's own size.
    QCOMPARE(model.index(1, 0).data(Qt::DecorationRole).value<QPixmap>().toImage(),
             QPixmap(":res/icon_databases.png").toImage());
}

// MyTreeView passes selection changes on as onSelectionChanged, with the selected and deselected
// sets, and a context-menu request on its viewport as createContextMenu.
void TestItemModelMainTree::treeViewSignals()
{
    Tree model;
    MyTreeView view;
    view.setModel(&model);
    QSignalSpy selection(&view, &MyTreeView::onSelectionChanged);
    QSignalSpy menu(&view, &MyTreeView::createContextMenu);
    const QModelIndex devices = model.index(0, 0);
    const QModelIndex databases = model.index(1, 0);

    view.setCurrentIndex(devices);
    view.setCurrentIndex(databases);
    // Two current-index changes give two selection signals; the last one reports databases gained
    // and devices lost.
    QCOMPARE(selection.count(), 2);
    const auto selected = selection.last().at(0).value<QItemSelection>();
    const auto deselected = selection.last().at(1).value<QItemSelection>();
    QVERIFY(selected.contains(databases) && !selected.contains(devices));
    QVERIFY(deselected.contains(devices) && !deselected.contains(databases));
    // The view's own bookkeeping still runs.
    QVERIFY(view.selectionModel()->isSelected(databases));

    // A mouse-style context-menu event at (5, 5), sent straight to the viewport, must raise
    // createContextMenu exactly once.
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5));
    QApplication::sendEvent(view.viewport(), &request);
    QCOMPARE(menu.count(), 1);
}

// A device name containing markup shows literally in the display role, and its tooltip renders to
// that same text.
void TestItemModelMainTree::toolTipsShowMarkupAsText()
{
    Tree model;
    model.addDeviceNode(makeDb("tip.db", {}), QStringLiteral("<b>Pixel</b>"),
                        QStringLiteral("serial1"), Tree::DEVICE_TYPE_ANDROID);
    // Row 0 under the Devices root is the phone just added.
    const QModelIndex phone = model.index(0, 0, model.index(0, 0));
    const QString tip = phone.data(Qt::ToolTipRole).toString();
    QCOMPARE(Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip, phone.data().toString());
    QCOMPARE(phone.data().toString(), QStringLiteral("<b>Pixel</b>"));
}

// Creates the application object that the views and pixmaps need and runs each private slot in
// turn.
QTEST_MAIN(TestItemModelMainTree)
#include "TestItemModelMainTree.moc"
