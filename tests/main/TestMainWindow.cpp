/*
 * Drives the main window through a Qt Test fixture and checks what the user would see. Most slots
 * build a fresh window with newWindow(), often after storedFiles() seeds the data folder. They
 * then walk the tree of devices and local databases, the contact list, the search box, the context
 * menus and the help actions. The fixture helpers (node, select, total, actionStates, menuEntries,
 * ModalAnswerer) read the shared window member, so it must be assigned before tree() or
 * treeContacts() are used. deviceIdRule is table-driven from deviceIdRule_data, and main runs the
 * whole class through runTests.
 */
#include "IconLook.h"
#include "MainWindowFixture.h"

using namespace mainwintest;

// Start-up, the tree and the list, search, menus and the help entries.
class TestMainWindow : public Fixture
{
    Q_OBJECT
private slots:
    void emptyDataFolder();
    void storedFilesAndActionStates();
    void searchAndGroups();
    void failedListingLeavesNoRows();
    void contextMenus();
    void helpPagesFolderAndAbout();
    // Supplies the rows for deviceIdRule; QtTest runs that slot once for each row added here.
    void deviceIdRule_data();
    void deviceIdRule();
};

void TestMainWindow::emptyDataFolder()
{
    // No storedFiles() call, so the data folder starts empty and neither root gets children.
    window = newWindow();
    QCOMPARE(names(tree()->rootDevice), QStringList());
    QCOMPARE(names(tree()->rootLocalDb), QStringList());
    // The model always has exactly two top-level rows: Devices first, Local Databases second.
    QCOMPARE(tree()->rowCount(), 2);
    QCOMPARE(tree()->index(0, 0).data().toString(), QStringLiteral("Devices"));
    QCOMPARE(tree()->index(1, 0).data().toString(), QStringLiteral("Local Databases"));
    // actionStates() yields a single string; with nothing stored and nothing selected, only its
    // last two digits are 1.
    QCOMPARE(actionStates(), QStringList{"0000000011"});
    QCOMPARE(window->windowTitle(), QStringLiteral("Quorvane"));
    // The keyword label stays hidden until a search with a non-blank keyword runs (see
    // searchAndGroups).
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
    // Separators are recorded as "-", so the expected list also pins where they sit: after the
    // third entry and after Delete Contact.
    for (QAction *a : window->menuBar()->actions().at(0)->menu()->actions())
        file << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(file, (QStringList{"Backup Contacts", "Phone to Phone Transfer", "Restore Contacts to iPhone", "-",
                                "Export Contacts to File", "Print Contacts", "Add Contact", "Import",
                                "Delete Contact", "-", "Open Database Folder", "Exit"}));
    QCOMPARE(MainWindow::actNewContact->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
    auto *toolBar = window->findChild<QToolBar *>(QStringLiteral("toolBar"));
    // Eleven tool bar actions with the separator at index 4, so four buttons come before it, the
    // first being the backup action.
    QCOMPARE(toolBar->actions().size(), 11);
    QCOMPARE(toolBar->actions().at(4)->isSeparator(), true);
    QCOMPARE(toolBar->actions().at(0), MainWindow::actBackup);
    // A disabled action looks disabled, in the tool bar and in the menus: its picture loses its
    // dark strokes (the printer, grey already, once looked the same either way).
    QList<QAction *> withIcons = toolBar->actions();
    // Collects the tool bar actions, every menu entry and the entries of any submenu, so the
    // disabled-look check covers both places and both sizes.
    for (QAction *menu : window->menuBar()->actions()) {
        for (QAction *a : menu->menu()->actions())
            withIcons << a << (a->menu() ? a->menu()->actions() : QList<QAction *>());
    }
    for (QAction *a : withIcons) {
        if (a->icon().isNull())
            continue;
        // The darkest ink of the disabled pixmap must stay above 180 at 58 and at 16 pixels; the
        // action's text names the failing icon in the message.
        QVERIFY2(darkestInk(a->icon().pixmap(58, QIcon::Disabled).toImage()) > 180, qPrintable(a->text()));
        QVERIFY2(darkestInk(a->icon().pixmap(16, QIcon::Disabled).toImage()) > 180, qPrintable(a->text()));
    }
    QVERIFY(!MainWindow::actPrint->isEnabled());
    // Grabbing the rendered button checks what the tool bar actually paints for the disabled print
    // action, not only the icon's own disabled mode.
    const QImage printButton = toolBar->widgetForAction(MainWindow::actPrint)->grab().toImage();
    QVERIFY(darkestInk(printButton) > 180);

    // The resize rule: 220 for the tree, the rest halved; the list's columns share what is left.
    auto *splitter = window->findChild<QSplitter *>(QStringLiteral("splitter"));
    // An even and an odd width are both sent, so halving an odd remainder must still give
    // 146/73/73 for the header and 220 for the tree pane.
    for (int width : {1000, 1001}) {
        // A synthetic resize event reaches the window's resize handling directly, with the current
        // size passed as the old one, and needs no real window manager.
        QResizeEvent resize(QSize(width, 600), window->size());
        QApplication::sendEvent(window.get(), &resize);
        QHeaderView *header = treeContacts()->header();
        QCOMPARE(header->sectionSize(0), 146);
        QCOMPARE(header->sectionSize(1), 73);
        QCOMPARE(header->sectionSize(2), 73);
        QCOMPARE(splitter->sizes().value(0), 220);
    }
}

void TestMainWindow::storedFilesAndActionStates()
{
    // storedFiles() seeds the data folder; local databases come back in stored order, old.db
    // before new.db, not sorted by name.
    storedFiles();
    window = newWindow();
    QCOMPARE(names(tree()->rootDevice), (QStringList{"b", "my", "pixel"}));
    QCOMPARE(names(tree()->rootLocalDb), (QStringList{"old.db", "new.db"}));
    // The node shown as "my" is backed by the stored file "my.phone.db", which the cast to
    // _DBItemNode exposes through devId.
    auto *my = static_cast<ItemModelMainTree::_DBItemNode *>(node("my"));
    QCOMPARE(my->devId, QStringLiteral("my.phone.db"));
    QCOMPARE(my->deviceType, int(ItemModelMainTree::DEVICE_TYPE_IOS));
    QCOMPARE(static_cast<ItemModelMainTree::_DBItemNode *>(node("pixel"))->deviceType,
             int(ItemModelMainTree::DEVICE_TYPE_ANDROID));
    // The last stored device is current, and its contacts are listed.
    QCOMPARE(currentName(), QStringLiteral("pixel"));
    QCOMPARE(total(), QStringLiteral("Total:1"));
    // The "my" device is expanded at start, so its group node is reachable right away.
    QVERIFY(treeMain()->isExpanded(tree()->indexOfNode(node("my"))));

    // Two iPhones are there (both stored), so iPhone to iPhone is offered on an iPhone's node.
    const QList<std::pair<QString, QString>> table{
        {"Devices", "0000000011"},   {"Local Databases", "0000000011"}, {"my", "1100111111"},
        {"my/Family", "1100111111"}, {"pixel", "1001110011"},           {"old.db", "0010111111"},
        {"old.db/Family", "0010111111"}, {"new.db", "0010111111"},
    };
    for (const auto &[name, states] : table) {
        // Selecting Devices first makes each row a real change of the current node, so the states
        // come from that node alone.
        select(node("Devices"));
        select(node(name));
        QVERIFY2(node(name), qPrintable(name));
        // currentName() shows only the last part of the path, e.g. "my/Family" gives "Family".
        QCOMPARE(currentName(), name.section(QLatin1Char('/'), -1));
        // On a mismatch the message shows the node and the actual digits, e.g. "pixel:
        // 1001110011".
        QVERIFY2(actionStates() == QStringList{states},
                 qPrintable(name + QStringLiteral(": ") + actionStates().join(QString())));
    }
    // A root empties the list.
    select(node("old.db"));
    // Moving from a database to a root must clear the list: total and model row count both drop to
    // zero.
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

    // old.db holds three contacts and no row is selected after the node changes.
    select(node("old.db"));
    QCOMPARE(total(), QStringLiteral("Total:3"));
    // After choosing a node no contact is selected.
    QCOMPARE(treeContacts()->selectionModel()->selectedRows().size(), 0);

    // The surrounding spaces are trimmed: the label reads "Keyword:gus" and one contact matches.
    keyword->setText(QStringLiteral("  gus "));
    QTest::mouseClick(search, Qt::LeftButton);
    QCOMPARE(total(), QStringLiteral("Total:1"));
    QVERIFY(keywordLabel->isVisible());
    QCOMPARE(keywordLabel->text(), QStringLiteral("Keyword:gus"));
    // The first match is selected.
    QCOMPARE(treeContacts()->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(treeContacts()->model()->index(0, 0).data().toString(), QStringLiteral("Gus Hart"));

    keyword->setText(QStringLiteral("nobody"));
    // Return in the field runs the same search as the button; a search with no match keeps the
    // label visible.
    QTest::keyClick(keyword, Qt::Key_Return);
    QCOMPARE(total(), QStringLiteral("Total:0"));
    QVERIFY(keywordLabel->isVisible());

    keyword->setText(QStringLiteral("   "));
    // A keyword of spaces only counts as empty: the full three rows return and the label is
    // hidden.
    QTest::keyClick(keyword, Qt::Key_Return);
    QCOMPARE(total(), QStringLiteral("Total:3"));
    QVERIFY(!keywordLabel->isVisible());

    // A group lists its members only; choosing another node clears the keyword.
    keyword->setText(QStringLiteral("gus"));
    QTest::keyClick(keyword, Qt::Key_Return);
    // Changing node after a search clears the keyword; Family lists 2 of old.db's 3 contacts.
    select(node("old.db/Family"));
    QCOMPARE(total(), QStringLiteral("Total:2"));
    QVERIFY(keyword->text().isEmpty());
    QVERIFY(!keywordLabel->isVisible());
    QCOMPARE(treeContacts()->model()->index(1, 0).data().toString(), QStringLiteral("Hal Ames"));
    // A search inside a group stays inside it.
    keyword->setText(QStringLiteral("a"));
    QTest::keyClick(keyword, Qt::Key_Return);
    // The total stays at 2 instead of widening to the whole database.
    QCOMPARE(total(), QStringLiteral("Total:2"));
}

void TestMainWindow::failedListingLeavesNoRows()
{
    storedFiles();
    // Writes 4096 bytes of 'x' as broken.db, which does not open as a database, so listing it
    // fails.
    writeFile(appDataDir().filePath(QStringLiteral("data/broken.db")), QByteArray(4096, 'x'));
    window = newWindow();
    // Escape closes an error box and answers No to a question.
    ModalAnswerer answerer(QMessageBox::NoButton);
    select(node("old.db"));
    QCOMPARE(total(), QStringLiteral("Total:3"));

    // The failed listing must raise exactly one critical box and must not move the current node
    // away from broken.db.
    select(node("broken.db"));
    // One error box; the node stays current and no row of old.db is left in the list.
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.at(0).icon, QMessageBox::Critical);
    QCOMPARE(currentName(), QStringLiteral("broken.db"));
    QCOMPARE(total(), QStringLiteral("Total:0"));
    QCOMPARE(treeContacts()->model()->rowCount(), 0);
    // So no row action can reach the broken database with another database's rows.
    treeContacts()->selectionModel()->select(treeContacts()->model()->index(0, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Deleting with an empty list must do nothing visible: no new box appears, so the count stays
    // at 1.
    QMetaObject::invokeMethod(window.get(), "miContactDel");
    QCOMPARE(answerer.seen.size(), 1);

    // Going back to old.db lists its three rows again without a further error.
    select(node("old.db"));
    QCOMPARE(total(), QStringLiteral("Total:3"));
    QCOMPARE(answerer.seen.size(), 1);
}

void TestMainWindow::contextMenus()
{
    storedFiles();
    window = newWindow();
    // Selects the node, then sends a context-menu event at (5,5) in the tree's viewport and
    // returns the entries menuEntries collects.
    auto treeMenu = [this](const QString &name) {
        select(node(name));
        return menuEntries([this] {
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
            QApplication::sendEvent(treeMain()->viewport(), &event);
        });
    };
    const QStringList phoneCommon{"-", "Export Contacts to File", "Print Contacts"};
    // The Devices root opens no menu at all.
    QCOMPARE(treeMenu("Devices"), QStringList());
    QCOMPARE(treeMenu("Local Databases"), (QStringList{"Open Database Folder", "Import from iTunes", "Import from File"}));
    // "my" is offered iPhone to iPhone because the stored "b" is a second iPhone; pixel gets
    // Android to iPhone and no Add or Delete Contact.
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

    // Clears the old selection, then selects whole rows so the menu sees exactly the given rows.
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
    // With no row selected the list shows no menu.
    QCOMPARE(contactMenu({}), QStringList());
    const QStringList selectionCommon{"-", "Export selected contacts", "Print selected contacts"};
    QCOMPARE(contactMenu({0}), (QStringList{"Restore selected contacts to iPhone"} + selectionCommon
                                   + QStringList{"Edit Contact", "Set Contact Group", "Delete selected contacts"}));
    // With two rows, Edit Contact carries the [off] mark, while one row leaves it plain.
    QCOMPARE(contactMenu({0, 2}), (QStringList{"Restore selected contacts to iPhone"} + selectionCommon
                                      + QStringList{"Edit Contact [off]", "Set Contact Group",
                                                    "Delete selected contacts"}));
    select(node("pixel"));
    // Android rows get backup and transfer but no edit, group or delete entries.
    QCOMPARE(contactMenu({0}), (QStringList{"Backup selected contacts", "Transfer selected contacts from Android to iPhone"}
                                   + selectionCommon));
    select(node("b"));
    QCOMPARE(contactMenu({0}), (QStringList{"Backup selected contacts", "Transfer selected contacts from iPhone to iPhone"}
                                   + selectionCommon
                                   + QStringList{"Edit Contact", "Set Contact Group", "Delete selected contacts"}));

    // "Disconnect Device" removes the node; the stored phone comes back at the next start.
    select(node("pixel"));
    const QStringList entries = menuEntries([this] {
        // The zero-delay timer fires once the popup's own event loop runs and triggers its last
        // entry, Disconnect Device.
        QTimer::singleShot(0, [] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (menu)
                menu->actions().constLast()->trigger();
        });
        // The menu is opened by slot name; the timer has to be queued before this call because the
        // popup blocks until closed.
        QMetaObject::invokeMethod(window.get(), "treeCreateContextMenu");
    });
    Q_UNUSED(entries);
    // QTRY_COMPARE retries while events are processed, since the node may be removed only after
    // the menu returns.
    QTRY_COMPARE(names(tree()->rootDevice), (QStringList{"b", "my"}));
}

void TestMainWindow::helpPagesFolderAndAbout()
{
    QList<QUrl> opened;
    // The opener is swapped to record each URL instead of opening it; the previous one is restored
    // once the four actions have run.
    const DesktopOpener previous = setDesktopOpener([&opened](const QUrl &url) { opened << url; });
    window = newWindow();
    // Removing the data folder after start-up makes Open Database Folder recreate it before
    // opening it.
    QDir(appDataDir().filePath(QStringLiteral("data"))).removeRecursively();
    // Triggers every entry with that text in the titled menu; an entry that is not found triggers
    // nothing, which the count of four then reveals.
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
    // Exactly four URLs, in the order the actions were triggered.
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
    // About is modal, so the timer is queued before the trigger; it reads the labels and clicks OK
    // to end the dialog's loop.
    QTimer::singleShot(0, [&] {
        QWidget *about = QApplication::activeModalWidget();
        QVERIFY(about);
        QCOMPARE(about->objectName(), QStringLiteral("AboutUsForm"));
        // The About dialog must open with no parent widget.
        parentless = about->parentWidget() == nullptr;
        product = about->findChild<QLabel *>(QStringLiteral("lbProduct"))->text();
        homePage = about->findChild<QLabel *>(QStringLiteral("lbHomePage"))->text();
        QTest::mouseClick(about->findChild<QPushButton *>(QStringLiteral("btnOK")), Qt::LeftButton);
    });
    trigger("Help", "About");
    QVERIFY(parentless);
    QCOMPARE(product, QStringLiteral("Quorvane v3.0.01"));
    // The home page label holds a link, checked by its href; the full label text is printed on
    // failure.
    QVERIFY2(homePage.contains(QLatin1String("href=\"https://www.example.com/\"")), qPrintable(homePage));
}

void TestMainWindow::deviceIdRule_data()
{
    QTest::addColumn<QString>("devId");
    QTest::addColumn<bool>("usable");
    // Accepted forms: a UDID, an adb serial, an emulator name, host:port and a stored file name
    // with single dots.
    QTest::newRow("UDID") << kUdid << true;
    QTest::newRow("adb serial") << "R58M123ABC" << true;
    QTest::newRow("emulator") << "emulator-5554" << true;
    QTest::newRow("adb over TCP") << "192.168.1.5:5555" << true;
    QTest::newRow("stored file name") << "my.phone.db" << true;
    // Rejected forms: empty, either path separator, "..", even inside a name, and the control
    // characters NUL, line feed, escape and delete.
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("parent") << ".." << false;
    QTest::newRow("dots inside") << "a..b" << false;
    // Passing length 3 keeps the embedded NUL, which a plain C string would end at.
    QTest::newRow("NUL") << QString::fromLatin1("a\0b", 3) << false;
    QTest::newRow("line break") << "a\nb" << false;
    // The literal is split so the hex escape stops at 1b and the following 'b' is not read as
    // another hex digit.
    QTest::newRow("escape") << "a\x1b" "b" << false;
    QTest::newRow("delete") << "a\x7f" << false;
}

void TestMainWindow::deviceIdRule()
{
    QFETCH(QString, devId);
    QFETCH(bool, usable);
    // Each row's id must give exactly the expected usable flag.
    QCOMPARE(isUsableDeviceId(devId), usable);
}

int main(int argc, char **argv)
{
    TestMainWindow test;
    // Builds the test object and hands it, with the command-line arguments, to runTests.
    return runTests(test, argc, argv, false);
}

#include "TestMainWindow.moc"
