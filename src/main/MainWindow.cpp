/*
 * Drives the main window of a contacts tool: a tree of phones and local databases, the contacts of
 * the chosen node in a list, and menus whose entries act on that node or its selected rows. Plug
 * events come from the iOS device library callback and the Android monitor, and each reads the
 * phone into a cache database through a worker thread run behind a modal progress form. While a
 * worker runs, its database is in busyDatabases, so listing it is deferred. Its device id is in
 * busyDevices through a DeviceEventHold, so further events for that device wait in heldEvents
 * until the hold ends. Menus snapshot their target when they open, and handlers read it through
 * actionSelection and actionRows, which check that the node still exists.
 */
#include "MainWindow.h"

#include "AboutUsForm.h"
#include "ActionIcon.h"
#include "AdbConnector.h"
#include "AndroidContactsDb.h"
#include "AndroidMonitor.h"
#include "AndroidWifiConnector.h"
#include "AppDataDir.h"
#include "IOSSyncToPCThread.h"
#include "IosDeviceEvents.h"
#include "LocalDb.h"
#include "MessageBox.h"
#include "ProgressForm.h"
#include "StyleSheet.h"
#include "SyncRestoreThread.h"
#include "WifiConnect.h"
#include "WinMovable.h"
#include "ui_MainWindow.h"

#include <AppSettings.h>

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QEventLoop>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QTimer>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include <exception>

// Statics filled by buildMenus and set back to null by the destructor; they are null before any
// window is built.
QAction *MainWindow::actNewContact = nullptr;
QAction *MainWindow::actBackup = nullptr;
QAction *MainWindow::actFromiTunes = nullptr;
QAction *MainWindow::actI2I = nullptr;
QAction *MainWindow::actDB2I = nullptr;
QAction *MainWindow::actA2I = nullptr;
QAction *MainWindow::actImportFile = nullptr;
QAction *MainWindow::actExport = nullptr;
QAction *MainWindow::actPrint = nullptr;
QAction *MainWindow::actDelete = nullptr;
// Made by the first window's constructor only; a window that finds one already there neither
// recreates nor deletes it.
AndroidMonitor *MainWindow::androidMonitor = nullptr;

namespace {

const char kStyleSheet[] = ":/res/style.css";
// Sent as the pid parameter of the update check; nothing else here reads it.
const char kProductId[] = "5E0D2C94A7B31F68D09E4B7A21C6F85D";

QString styleSheet()
{
    return loadStyleSheet(QLatin1String(kStyleSheet));
}

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// The id as a user can read it in a box: control characters written as \xNN.
QString printableId(const QString &devId)
{
    QString out;
    // Example: an id "ab\tc" becomes "ab\x09c" and DEL becomes \x7f; every other character,
    // non-ASCII included, is kept as it is.
    for (const QChar c : devId) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString cacheFolder(const QString &name)
{
    // The folder is built under the app data folder and created with any missing parents; the
    // result of mkpath is not checked.
    const QString folder = appDataDir().absoluteFilePath(name);
    QDir().mkpath(folder);
    return folder;
}

bool isIPhoneNode(const ItemModelMainTree::_DBItemNode *node)
{
    // Only deviceType is compared, so stored virtual iOS devices count as iPhones too.
    return node->deviceType == ItemModelMainTree::DEVICE_TYPE_IOS;
}

bool isLocalDbNode(const ItemModelMainTree::_DBItemNode *node)
{
    return node->kind == ItemModelMainTree::TYPE_LOCALDB;
}

// Keeps a dialog on screen: neither Escape nor a request to close it ends it.
class KeepOpen : public QObject
{
protected:
    // Installed on the progress form only while waitForWorker waits: returning true swallows the
    // event, and ignore() keeps a close request from closing the window.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            return true;
        return QObject::eventFilter(watched, event);
    }
};

// After its dialog has closed (mostly by a cancel) a worker may still run until it reaches its
// next check of the flag, or to its end when it has none. Its thread object must not go while
// it runs, and the window must not freeze meanwhile: the event loop keeps running (device
// events, painting) but takes no input, so that no other flow starts on the data the worker
// still uses, and after a moment the dialog comes back, without its Cancel button, to say why.
void waitForWorker(ProgressForm &form, QThread &worker)
{
    // When the worker ends within 50 ms, no loop runs and the form is not shown again.
    if (worker.wait(QDeadlineTimer(50)))
        return;
    QEventLoop loop;
    QTimer poll;
    // Polls every 20 ms and quits the loop once the thread has finished.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (worker.isFinished())
            loop.quit();
    });
    poll.start(20);
    KeepOpen keepOpen;
    // The timer's context is the local loop, so when the worker ends before 250 ms the timer dies
    // with the loop and the form never reappears. The lambda holds form and keepOpen by reference,
    // and both live only until this function returns.
    QTimer::singleShot(250, &loop, [&] {
        form.installEventFilter(&keepOpen);
        if (auto *cancel = form.findChild<QPushButton *>(QStringLiteral("btnCancel")))
            cancel->hide();
        // Example: a form rejected by Cancel without an error gets the cancel-waiting text; one
        // that ended on an error, or was accepted, gets the other text.
        const bool cancelled = form.rejected && !form.endedOnError();
        if (auto *status = form.findChild<QLabel *>(QStringLiteral("lbStatus")))
            status->setText(cancelled ? MainWindow::tr("IDS_WAITING_FOR_CANCEL")
                                      : MainWindow::tr("IDS_WAITING_FOR_WORKER_END"));
        form.setWindowModality(Qt::ApplicationModal);
        form.show();
    });
    // Checked again because the worker may have ended since the first wait; exec is then skipped.
    if (!worker.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Joins the thread whether or not the loop ran, so the caller may destroy the thread object
    // right after.
    worker.wait();
    // The filter comes off before return, because keepOpen is a local that is destroyed then.
    form.removeEventFilter(&keepOpen);
    form.hide();
}

} // namespace

void iosDeviceEventCallback(const idevice_event_t *event, void *userData)
{
    // Only a phone plugged in or out over USB counts: a pairing, or a phone the library sees
    // over the network, is no reason to read or drop a node.
    if (!event || !event->udid || event->conn_type != CONNECTION_USBMUXD)
        return;
    // The slot is looked up by name at run time, so both window slots must stay invokable under
    // exactly these names with one QString argument. Any other event kind ends here.
    const char *slot = nullptr;
    if (event->event == IDEVICE_DEVICE_ADD)
        slot = "iosDeviceConnected";
    else if (event->event == IDEVICE_DEVICE_REMOVE)
        slot = "iosDeviceDisconnected";
    else
        return;
    // Queued also when the library calls back on the GUI thread (it does so while the window
    // unsubscribes), so that no slot runs inside the window's destructor.
    QMetaObject::invokeMethod(static_cast<QObject *>(userData), slot, Qt::QueuedConnection,
                              Q_ARG(QString, QString::fromLatin1(event->udid)));
}

DeviceEventHold::DeviceEventHold(MainWindow *window, const QStringList &devIds)
    : window(window), devIds(devIds)
{
    // Appended, not set: nested holds on the same device each add an entry and each removes only
    // one, so the device stays busy until the last hold ends.
    window->busyDevices += devIds;
}

DeviceEventHold::~DeviceEventHold()
{
    for (const QString &devId : std::as_const(devIds))
        window->busyDevices.removeOne(devId);
    // Events queued during the hold run now, in arrival order; a replayed event may itself start a
    // new hold.
    window->replayHeldEvents();
}

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui_MainWindow)
{
    ui->setupUi(this);
    setStyleSheet(styleSheet());
    ui->treeMain->setModel(&treeModel);
    ui->treeContacts->setModel(&contactsModel);
    ui->lbDisplayKeyword->hide();
    setWindowTitle(QObject::tr(CONTACTS_PRODUCT_NAME));

    connect(ui->treeMain, &MyTreeView::onSelectionChanged, this, &MainWindow::onMainTreeItemSelected);
    connect(ui->treeMain, &QTreeView::clicked, this, &MainWindow::onMainTreeItemClicked);
    connect(ui->treeMain, &MyTreeView::createContextMenu, this, &MainWindow::treeCreateContextMenu);
    connect(ui->treeContacts, &MyTreeView::createContextMenu, this, &MainWindow::contactCreateContextMenu);
    connect(ui->treeContacts, &MyTreeView::onSelectionChanged, this,
            &MainWindow::onContactsTreeItemSelected);
    connect(ui->treeContacts, &QTreeView::doubleClicked, this,
            &MainWindow::onContactsTreeItemDoubleClicked);
    connect(ui->btnSearch, &QToolButton::pressed, this, &MainWindow::onBtnSearchPressed);
    connect(ui->txtKeyword, &QLineEdit::returnPressed, this, &MainWindow::onBtnSearchPressed);

    // Menus are built before any node can be chosen, because showChosenNode enables and disables
    // the static actions without null checks.
    buildMenus();

    // Subscribed before any node exists. Events arrive queued, so none is handled before this
    // constructor returns.
    idevice_event_subscribe(iosDeviceEventCallback, this);

    addStoredVirtualDevices(QStringLiteral("ios_virtual"), ItemModelMainTree::DEVICE_TYPE_IOS);

    if (!androidMonitor) {
        androidMonitor = new AndroidMonitor(this);
        connect(androidMonitor, &AndroidMonitor::deviceConnected, this,
                &MainWindow::androidDeviceUSBConnected);
        connect(androidMonitor, &AndroidMonitor::deviceDisconnected, this,
                &MainWindow::androidDeviceDisconnected);
        connect(androidMonitor, &AndroidMonitor::deviceNeedsAuthorization, this, [](const QString &devId) {
            showInformation(tr("IDS_ANDROID_ALLOW_USB_DEBUGGING_%1").arg(printableId(devId)));
        });
        // Polling starts only for a monitor made here.
        androidMonitor->startPolling();
    }

    addStoredVirtualDevices(QStringLiteral("android_virtual"), ItemModelMainTree::DEVICE_TYPE_ANDROID);
    // Local databases come last and are not made current, so the node left current is the last
    // stored virtual device, if there is one.
    addLocalDatabases();
    ui->treeMain->expandAll();
}

MainWindow::~MainWindow()
{
    // No callback may reach the window once it starts going away.
    idevice_event_unsubscribe();
    // The contact view holds a pointer into the list: it goes before the list does.
    ui->wdContactInfo->clear();
    delete ui;
    ui = nullptr;
    // The statics point into this window; a later window makes its own.
    if (androidMonitor && androidMonitor->parent() == this) {
        delete androidMonitor;
        androidMonitor = nullptr;
    }
    for (QAction **action : {&actNewContact, &actBackup, &actFromiTunes, &actI2I, &actDB2I, &actA2I,
                             &actImportFile, &actExport, &actPrint, &actDelete})
        *action = nullptr;
}

void MainWindow::buildMenus()
{
    // Each entry is connected to a window slot; an empty icon path gives an entry without an icon.
    auto add = [this](QMenu *menu, const QString &icon, const QString &text, void (MainWindow::*slot)()) {
        QAction *action = icon.isEmpty() ? menu->addAction(text) : menu->addAction(actionIcon(icon), text);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };

    QMenu *file = menuBar()->addMenu(tr("File"));
    file->setStyleSheet(styleSheet());
    // Its entries act on the node chosen when it opened. The menu hides before the chosen entry
    // runs: the binding goes only after that.
    connect(file, &QMenu::aboutToShow, this, &MainWindow::bindMenuTarget);
    connect(file, &QMenu::aboutToHide, this, [this] {
        // The release runs on a later event-loop turn, after the triggered slot. menuSerial is
        // captured now, so if anything binds again before the timer fires, this older release is
        // dropped. Example: the menu hides at serial 5, then a context menu binds and makes it 6;
        // the timer sees 6 and leaves the new target bound.
        QTimer::singleShot(0, this, [this, serial = menuSerial] {
            if (menuSerial == serial)
                releaseMenuTarget();
        });
    });
    actBackup = add(file, QStringLiteral(":res/backup.png"), tr("IDS_MI_BACKUP_CONTACTS"),
                    &MainWindow::miFileBackup);
    QMenu *phoneToPhone = file->addMenu(tr("IDS_MI_PHONE_TO_PHONE"));
    actA2I = add(phoneToPhone, QStringLiteral(":res/a2i.png"), tr("IDS_MI_TRANSFER_TO_IOS_FROM_ANDROID"),
                 &MainWindow::miFileA2I);
    actI2I = add(phoneToPhone, QStringLiteral(":res/i2i.png"), tr("IDS_MI_TRANSFER_TO_OTHER_IOS_FROM_IOS"),
                 &MainWindow::miFileI2I);
    actDB2I = add(file, QStringLiteral(":res/db2i.png"), tr("IDS_MI_TRANSFER_TO_IOS_FROM_LOCALDB"),
                  &MainWindow::miFileDB2I);
    file->addSeparator();
    actExport = add(file, QStringLiteral(":res/export.png"), tr("IDS_MI_EXPORT_CONTACTS"),
                    &MainWindow::miFileExport);
    actPrint = add(file, QStringLiteral(":res/print.png"), tr("IDS_MI_PRINT_CONTACTS"),
                   &MainWindow::miFilePrint);
    actNewContact = add(file, QStringLiteral(":res/new_ct.png"), tr("IDS_MI_NEW_CONTACT"),
                        &MainWindow::miNewContact);
    actNewContact->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    QMenu *import = file->addMenu(tr("IDS_MI_IMPORT"));
    actImportFile = add(import, QStringLiteral(":res/import.png"), tr("IDS_MI_IMPORT_FROM_FILE"),
                        &MainWindow::miImport);
    actFromiTunes = add(import, QStringLiteral(":res/from_itunes.png"), tr("IDS_MI_FROM_ITUNES"),
                        &MainWindow::miFromiTunes);
    actDelete = add(file, QStringLiteral(":res/del.png"), tr("IDS_MI_DEL_CONTACTS"),
                    &MainWindow::miFileDelete);
    file->addSeparator();
    add(file, QStringLiteral(":res/open_db_folder.png"), tr("IDS_MI_OPEN_LOCALDB_FOLDER"),
        &MainWindow::miOpenFolder);
    QAction *exit = file->addAction(actionIcon(QStringLiteral(":res/exit.png")), tr("Exit"));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu *tools = menuBar()->addMenu(tr("Tools"));
    add(tools, QString(), tr("IDS_MI_CHECK_FOR_UPDATE"), &MainWindow::miToolsCheckForUpdate);
    add(tools, QString(), tr("IDS_MI_CONNECT_ANDROID_VIA_WIFI"), &MainWindow::miToolsConnectViaWiFi);

    QMenu *help = menuBar()->addMenu(tr("Help"));
    add(help, QStringLiteral(":res/help.png"), tr("IDS_MI_HELP"), &MainWindow::miHelpHelp);
    add(help, QString(), tr("IDS_MI_FEEDBACK"), &MainWindow::miHelpFeedback);
    add(help, QString(), tr("IDS_MI_ABOUT"), &MainWindow::miHelpAbout);

    // Every entry that needs a chosen node starts disabled; import and from-iTunes stay enabled,
    // and showChosenNode turns the rest on according to the node kind.
    for (QAction *action : {actNewContact, actBackup, actI2I, actDB2I, actA2I, actExport, actPrint,
                            actDelete})
        action->setEnabled(false);

    ui->toolBar->addActions({actBackup, actA2I, actI2I, actDB2I});
    ui->toolBar->addSeparator();
    ui->toolBar->addActions({actExport, actPrint, actNewContact, actImportFile, actFromiTunes, actDelete});
}

void MainWindow::addStoredVirtualDevices(const QString &folder, int deviceType)
{
    // A missing folder means no stored devices; otherwise its .db files are read in name order,
    // one device node each.
    const QDir dir(appDataDir().absoluteFilePath(folder));
    if (!dir.exists())
        return;
    const QFileInfoList files =
        dir.entryInfoList(QStringList{QStringLiteral("*.db")}, QDir::Files, QDir::Name);
    for (const QFileInfo &file : files) {
        QSharedPointer<LocalDb> db;
        // An iOS file opens as a plain local database; any other type opens as an Android database
        // whose adb connector gets the file name as its device id.
        if (deviceType == ItemModelMainTree::DEVICE_TYPE_IOS) {
            db.reset(new LocalDb(file.absoluteFilePath(),
                                 QSharedPointer<AbsContactCombineRule>(new IOSContactCombineRule)));
        } else {
            PAndroidConnector connector(new AdbConnector(file.fileName()));
            db.reset(new AndroidContactsDb(file.absoluteFilePath(), connector));
        }
        // The base name is shown and the file name is the device id. Each node is made current in
        // turn, so the last file stays chosen.
        makeCurrent(treeModel.addDeviceNode(db, file.baseName(), file.fileName(), deviceType));
    }
}

void MainWindow::addLocalDatabases()
{
    // Files come in the reverse of QDir::Time order. Each becomes a local database node named by
    // its file name, and none is made current.
    const QFileInfoList files = LocalDb::dataDir().entryInfoList(
        QStringList{QStringLiteral("*.db")}, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo &file : files) {
        QSharedPointer<LocalDb> db(new LocalDb(
            file.absoluteFilePath(), QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule)));
        treeModel.addLocalDbNode(db, file.fileName());
    }
}

void MainWindow::makeCurrent(ItemModelMainTree::_DBItemNode *node)
{
    const QModelIndex index = treeModel.indexOfNode(node);
    // Expanded even when the node turns out to be chosen already.
    ui->treeMain->expand(index);
    if (ui->treeMain->currentIndex() == index && ui->treeMain->selectionModel()->isSelected(index)) {
        // Choosing the chosen node changes no selection, yet a flow may just have changed its
        // contacts: they are read again.
        showChosenNode();
        return;
    }
    // Otherwise the listing is left to the selection change that setting the current index brings.
    ui->treeMain->setCurrentIndex(index);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    // The first splitter pane stays 220 pixels, the other two share the rest equally, and the
    // contact columns share one half less 23. Example: width 1020 gives x = 400, panes 220, 400
    // and 400, b = 377, column 0 = 150 and columns 1 to 3 = 75 each.
    const double x = (event->size().width() - 220) * 0.5;
    ui->splitter->setSizes({220, int(x), int(x)});
    const int b = int(x - 23);
    QHeaderView *header = ui->treeContacts->header();
    header->resizeSection(0, int(b * 0.4));
    for (int section = 1; section <= 3; ++section)
        header->resizeSection(section, int(b * 0.2));
}

// Selection, listing and search.

MainWindow::TreeSelection MainWindow::currentTreeSelection() const
{
    // An invalid index leaves every field null; a root node sets node but neither dbNode nor
    // groupNode.
    TreeSelection selection;
    const QModelIndex index = ui->treeMain->currentIndex();
    if (!index.isValid())
        return selection;
    selection.node = static_cast<ItemModelMainTree::_ItemNode *>(index.internalPointer());
    if (!selection.node)
        return selection;
    switch (selection.node->kind) {
    case ItemModelMainTree::TYPE_DEVICE:
    case ItemModelMainTree::TYPE_LOCALDB:
        selection.dbNode = static_cast<ItemModelMainTree::_DBItemNode *>(selection.node);
        break;
    case ItemModelMainTree::TYPE_GROUP:
        selection.groupNode = static_cast<ItemModelMainTree::_GroupItemNode *>(selection.node);
        // A group's parent is read as its database node.
        selection.dbNode = static_cast<ItemModelMainTree::_DBItemNode *>(selection.node->parent);
        break;
    default:
        break;
    }
    return selection;
}

void MainWindow::clearContactView()
{
    ui->wdContactInfo->clear();
}

void MainWindow::showContactInView(pim::Contact *contact)
{
    ui->wdContactInfo->setContact(contact);
}

void MainWindow::showContacts(const QList<pim::Contact> &contacts)
{
    // The view is cleared before the model replaces the contacts it may point into.
    clearContactView();
    contactsModel.setContacts(contacts);
    // listedDb is dropped here and set again by listContacts after this call returns.
    listedDb.clear();
    ui->lbTotal->setText(QStringLiteral("Total:%1").arg(contacts.size()));
    ui->treeContacts->setCurrentIndex(contactsModel.indexOfRow(0));
}

QList<pim::Contact> MainWindow::selectedContacts() const
{
    QList<pim::Contact> contacts;
    // Copies the contact of each selected row; a row with no contact behind it is skipped.
    for (const QModelIndex &index : ui->treeContacts->selectionModel()->selectedRows(0)) {
        if (const pim::Contact *contact = contactsModel.contactAt(index.row()))
            contacts.append(*contact);
    }
    return contacts;
}

bool MainWindow::hasSelectedRows() const
{
    // Goes through actionRows, so inside a bound menu's action it sees the rows captured when that
    // menu opened.
    return !actionRows(currentTreeSelection()).isEmpty();
}

bool MainWindow::listsRowsOf(const LocalDb *db) const
{
    // listedDb is a weak reference: once that database is gone, toStrongRef gives null and no rows
    // count. A null db never matches.
    return db && listedDb.toStrongRef().data() == db;
}

QList<pim::Contact> MainWindow::rowsOf(const TreeSelection &selection) const
{
    // Selected rows count only while the list shows this very database; a list left over from
    // another node gives none.
    if (!selection.dbNode || !listsRowsOf(selection.dbNode->db.data()))
        return {};
    return selectedContacts();
}

bool MainWindow::isBusy(const ItemModelMainTree::_DBItemNode *node) const
{
    return node && busyDatabases.contains(node->db.data());
}

void MainWindow::clearList()
{
    clearContactView();
    contactsModel.clear();
    listedDb.clear();
    listedKeyword.clear();
    ui->lbTotal->setText(QStringLiteral("Total:0"));
    ui->lbDisplayKeyword->hide();
}

bool MainWindow::listContacts(const TreeSelection &selection, const QString &keyword)
{
    // A busy database is not read: the list is emptied and listingDeferred set so runWorker lists
    // it once the worker ends. True tells callers nothing failed.
    if (isBusy(selection.dbNode)) {
        clearList();
        listingDeferred = true;
        return true;
    }
    QList<pim::Contact> contacts;
    try {
        // 0 when the database node itself is chosen rather than one of its groups.
        const qint64 groupId = selection.groupNode ? selection.groupNode->group._id : 0;
        contacts = selection.dbNode->db->contacts(groupId, keyword);
    } catch (const std::exception &e) {
        showError(errorText(e));
        // The list shown before stays as it is; callers decide whether to clear it.
        return false;
    }
    listingDeferred = false;
    showContacts(contacts);
    // Set after showContacts, which clears it.
    listedDb = selection.dbNode->db;
    // Kept so relistIfShowing can repeat the same search.
    listedKeyword = keyword;
    if (keyword.isEmpty()) {
        ui->lbDisplayKeyword->hide();
    } else {
        ui->lbDisplayKeyword->setText(tr("IDS_SEARCH_KEYWORKD_%1").arg(keyword));
        ui->lbDisplayKeyword->show();
    }
    return true;
}

void MainWindow::relistIfShowing(const LocalDb *db)
{
    const TreeSelection selection = currentTreeSelection();
    // Acts only when the current node is this database and the list still shows it; a deferred or
    // failed listing is not redone here.
    if (!selection.dbNode || selection.dbNode->db.data() != db || !listsRowsOf(db))
        return;
    if (!listContacts(selection, listedKeyword))
        clearList();
}

void MainWindow::onMainTreeItemSelected(const QItemSelection &, const QItemSelection &)
{
    // Clearing the selection after a failed listing comes back here: that node is not read (and
    // its error shown) a second time.
    if (!listingFailed)
        showChosenNode();
}

void MainWindow::showChosenNode()
{
    const TreeSelection selection = currentTreeSelection();
    if (!selection.dbNode) {
        for (QAction *action : {actBackup, actI2I, actDB2I, actA2I, actExport, actPrint, actDelete,
                                actNewContact})
            action->setEnabled(false);
        clearList();
        return;
    }
    ItemModelMainTree::_DBItemNode *dbNode = selection.dbNode;
    // Example: with one iPhone plugged in, an iPhone node gets I2I disabled because it needs two,
    // while a local database node gets DB2I enabled; with none, A2I and DB2I stay off.
    const int iPhones = treeModel.deviceCount(ItemModelMainTree::DEVICE_TYPE_IOS);
    const bool device = dbNode->kind == ItemModelMainTree::TYPE_DEVICE;
    actBackup->setEnabled(device);
    actI2I->setEnabled(isIPhoneNode(dbNode) && iPhones > 1);
    actDB2I->setEnabled(isLocalDbNode(dbNode) && iPhones > 0);
    actA2I->setEnabled(dbNode->deviceType == ItemModelMainTree::DEVICE_TYPE_ANDROID && iPhones > 0);
    actExport->setEnabled(true);
    actPrint->setEnabled(true);
    actDelete->setEnabled(isIPhoneNode(dbNode) || isLocalDbNode(dbNode));
    actNewContact->setEnabled(isIPhoneNode(dbNode) || isLocalDbNode(dbNode));

    // The search box is emptied because the new node is listed without a keyword.
    ui->txtKeyword->clear();
    // Nothing of the node listed before stays: after an error the list is empty.
    clearList();
    if (isBusy(dbNode)) {
        // A worker writes this database: its contacts are listed when the worker has ended.
        listingDeferred = true;
        ui->treeMain->expand(treeModel.indexOfNode(dbNode));
        return;
    }
    bool listed = false;
    try {
        // Groups are loaded once, when the node has no children yet; an error here skips the
        // listing and is shown below.
        if (dbNode->children.isEmpty())
            treeModel.loadGroups(dbNode);
        ui->treeMain->expand(treeModel.indexOfNode(dbNode));
        listed = listContacts(selection, QString());
    } catch (const std::exception &e) {
        showError(errorText(e));
    }
    if (listed) {
        // Only the contact rows lose their selection, so File-menu entries act on the whole node
        // until the user picks rows.
        ui->treeContacts->selectionModel()->clearSelection();
        return;
    }
    // listingFailed is true only while the tree selection is cleared, and the rollback restores it
    // even though the clear re-enters onMainTreeItemSelected.
    const QScopedValueRollback<bool> failing(listingFailed, true);
    ui->treeMain->selectionModel()->clearSelection();
}

void MainWindow::onMainTreeItemClicked(const QModelIndex &)
{
    // A click, even on the node already chosen, drops the contact selection, so File-menu entries
    // then act on the whole node.
    ui->treeContacts->selectionModel()->clearSelection();
}

void MainWindow::onContactsTreeItemSelected(const QItemSelection &selected, const QItemSelection &)
{
    const QModelIndexList indexes = selected.indexes();
    // The contact is the internal pointer of the first newly selected index; a selection that only
    // shrank has none and clears the view.
    auto *contact = indexes.isEmpty() ? nullptr
                                      : static_cast<pim::Contact *>(indexes.first().internalPointer());
    if (contact)
        showContactInView(contact);
    else
        clearContactView();
}

void MainWindow::onBtnSearchPressed()
{
    const TreeSelection selection = currentTreeSelection();
    // Search needs a database or group node. The keyword is trimmed, and an empty one lists
    // everything and hides the keyword label.
    if (selection.dbNode)
        listContacts(selection, ui->txtKeyword->text().trimmed());
}

// What menu entries act on.

bool MainWindow::isInTree(const TreeSelection &selection, const QSharedPointer<LocalDb> &db) const
{
    // Addresses are compared before any node is read: a node that went is never touched.
    for (const ItemModelMainTree::_ItemNode *root : {&treeModel.rootDevice, &treeModel.rootLocalDb}) {
        // Only direct children of the two roots are database nodes.
        for (const ItemModelMainTree::_ItemNode *child : root->children) {
            if (child != selection.dbNode)
                continue;
            // The same address now holding another database means the node was replaced, so the
            // target counts as gone.
            if (selection.dbNode->db != db)
                return false;
            if (!selection.groupNode)
                return true;
            for (const ItemModelMainTree::_ItemNode *group : child->children) {
                if (group == selection.groupNode)
                    return true;
            }
            return false;
        }
    }
    return false;
}

void MainWindow::bindMenuTarget()
{
    // Each bind moves menuSerial on, which voids a release still pending from an earlier menu.
    ++menuSerial;
    MenuTarget target;
    target.selection = currentTreeSelection();
    if (target.selection.dbNode) {
        target.db = target.selection.dbNode->db;
        target.groupId = target.selection.groupNode ? target.selection.groupNode->group._id : 0;
        // Rows are copied now, while the list still shows the node; later changes to the list do
        // not alter them.
        target.rows = rowsOf(target.selection);
    }
    menuTarget = target;
}

void MainWindow::releaseMenuTarget()
{
    ++menuSerial;
    menuTarget.reset();
}

MainWindow::TreeSelection MainWindow::actionSelection()
{
    // Without a bound menu, as for toolbar buttons and the shortcut, the current selection is used
    // without a check.
    if (!menuTarget)
        return currentTreeSelection();
    const TreeSelection &bound = menuTarget->selection;
    if (!bound.dbNode)
        return bound; // nothing, or a root: roots never go
    // The node must still be in the tree with the same database, and a bound group must still
    // carry the same id. Otherwise the user is warned and every field of the returned selection is
    // null.
    if (isInTree(bound, menuTarget->db)
        && (!bound.groupNode || bound.groupNode->group._id == menuTarget->groupId))
        return bound;
    showWarning(tr("IDS_ACTION_TARGET_GONE"));
    return {};
}

QList<pim::Contact> MainWindow::actionRows(const TreeSelection &target) const
{
    // Inside a bound menu the captured rows win, even when the list has changed since.
    return menuTarget ? menuTarget->rows : rowsOf(target);
}

// Context menus.

void MainWindow::contactCreateContextMenu()
{
    const TreeSelection selection = currentTreeSelection();
    const int selectedRows = int(rowsOf(selection).size());
    // The menu opens only over selected rows of the listed database.
    if (selectedRows < 1 || !selection.dbNode)
        return;
    ItemModelMainTree::_DBItemNode *dbNode = selection.dbNode;
    const int iPhones = treeModel.deviceCount(ItemModelMainTree::DEVICE_TYPE_IOS);
    QMenu menu;
    menu.setStyleSheet(styleSheet());
    auto add = [this, &menu](const char *icon, const QString &text, void (MainWindow::*slot)()) {
        QAction *action = menu.addAction(actionIcon(QLatin1String(icon)), text);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    // Device nodes get backup and one transfer for their platform: iPhone to iPhone needs a second
    // iPhone, Android to iPhone needs at least one.
    if (dbNode->kind == ItemModelMainTree::TYPE_DEVICE) {
        add(":res/backup.png", tr("IDS_MI_BACKUP_SELECTIONS"), &MainWindow::miContactBackup);
        if (isIPhoneNode(dbNode)) {
            add(":res/i2i.png", tr("IDS_MI_TRANSFER_SELECTIONS_TO_OTHER_IOS_FROM_IOS"),
                &MainWindow::miContactI2I)
                ->setEnabled(iPhones >= 2);
        } else if (dbNode->deviceType == ItemModelMainTree::DEVICE_TYPE_ANDROID) {
            add(":res/a2i.png", tr("IDS_MI_TRANSFER_SELECTIONS_TO_IOS_FROM_ANDROID"),
                &MainWindow::miContactA2I)
                ->setEnabled(iPhones >= 1);
        }
    } else if (isLocalDbNode(dbNode)) {
        add(":res/db2i.png", tr("IDS_MI_TRANSFER_SELECTIONS_TO_IOS_FROM_DB"), &MainWindow::miContactDB2I)
            ->setEnabled(iPhones >= 1);
    }
    menu.addSeparator();
    add(":res/export.png", tr("IDS_MI_EXPORT_SELECTIONS"), &MainWindow::miContactExport);
    add(":res/print.png", tr("IDS_MI_PRINT_SELECTIONS"), &MainWindow::miContactPrint);
    // Edit, set-group and delete are offered only on iPhone and local database nodes, and edit
    // needs exactly one selected row.
    if (isIPhoneNode(dbNode) || isLocalDbNode(dbNode)) {
        add(":res/edit.png", tr("IDS_MI_EDIT_CONTACT"), &MainWindow::miContactEdit)
            ->setEnabled(selectedRows == 1);
        add(":res/group.png", tr("IDS_MI_SET_GROUP"), &MainWindow::miContactSetGroup);
        add(":res/del.png", tr("IDS_MI_DEL_SELECTIONS"), &MainWindow::miContactDel);
    }
    // The chosen entry runs inside exec(), on the node and rows the menu was opened for.
    bindMenuTarget();
    menu.exec(QCursor::pos());
    // exec has returned, so the release can run at once; no queued release is needed as it is for
    // the File menu.
    releaseMenuTarget();
}

void MainWindow::treeCreateContextMenu()
{
    const TreeSelection selection = currentTreeSelection();
    if (!selection.node)
        return;
    QMenu menu;
    menu.setStyleSheet(styleSheet());
    auto add = [this, &menu](const char *icon, const QString &text, void (MainWindow::*slot)()) {
        QAction *action = menu.addAction(actionIcon(QLatin1String(icon)), text);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    const int iPhones = treeModel.deviceCount(ItemModelMainTree::DEVICE_TYPE_IOS);
    ItemModelMainTree::_DBItemNode *dbNode = selection.dbNode;
    // The local-database root has its own entries; any other node without a database, such as the
    // device root, gets no menu.
    if (selection.node->kind == ItemModelMainTree::TYPE_ROOT_LOCALDB) {
        add(":res/open_db_folder.png", tr("IDS_MI_OPEN_LOCALDB_FOLDER"), &MainWindow::miOpenFolder);
        add(":res/from_itunes.png", tr("IDS_MI_FROM_ITUNES"), &MainWindow::miFromiTunes);
        add(":res/import.png", tr("IDS_MI_IMPORT_FROM_FILE"), &MainWindow::miImport);
    } else if (!dbNode) {
        return;
    } else if (dbNode->kind == ItemModelMainTree::TYPE_DEVICE) {
        add(":res/backup.png", tr("IDS_MI_BACKUP_CONTACTS"), &MainWindow::miTreeBackup);
        if (isIPhoneNode(dbNode)) {
            add(":res/i2i.png", tr("IDS_MI_TRANSFER_TO_OTHER_IOS_FROM_IOS"), &MainWindow::miTreeI2I)
                ->setEnabled(iPhones >= 2);
        } else if (dbNode->deviceType == ItemModelMainTree::DEVICE_TYPE_ANDROID) {
            add(":res/a2i.png", tr("IDS_MI_TRANSFER_TO_IOS_FROM_ANDROID"), &MainWindow::miTreeA2I)
                ->setEnabled(iPhones >= 1);
        }
        menu.addSeparator();
        add(":res/export.png", tr("IDS_MI_EXPORT_CONTACTS"), &MainWindow::miTreeExport);
        add(":res/print.png", tr("IDS_MI_PRINT_CONTACTS"), &MainWindow::miTreePrint);
        // New contact and delete are offered on iPhone device nodes and their groups, not on
        // Android ones.
        if (isIPhoneNode(dbNode)) {
            add(":res/new_ct.png", tr("IDS_MI_NEW_CONTACT"), &MainWindow::miNewContact);
            add(":res/del.png", tr("IDS_MI_DEL_CONTACTS"), &MainWindow::miTreeDel);
        }
        menu.addSeparator();
        // Unmount is offered on the device node itself, not on its groups.
        if (!selection.groupNode)
            add(":res/unmount.png", tr("IDS_MI_UNMOUNT_DEVICE"), &MainWindow::miTreeUnmount);
    } else {
        add(":res/db2i.png", tr("IDS_MI_TRANSFER_TO_IOS_FROM_LOCALDB"), &MainWindow::miTreeDB2I)
            ->setEnabled(iPhones >= 1);
        menu.addSeparator();
        add(":res/export.png", tr("IDS_MI_EXPORT_CONTACTS"), &MainWindow::miTreeExport);
        add(":res/print.png", tr("IDS_MI_PRINT_CONTACTS"), &MainWindow::miTreePrint);
        add(":res/new_ct.png", tr("IDS_MI_NEW_CONTACT"), &MainWindow::miNewContact);
        // Both labels lead to miTreeDel; the one on the database node itself names removing the
        // local database.
        if (selection.groupNode)
            add(":res/del.png", tr("IDS_MI_DEL_CONTACTS"), &MainWindow::miTreeDel);
        else
            add(":res/del.png", tr("IDS_MI_REMOVE_LOCAL_DB"), &MainWindow::miTreeDel);
    }
    bindMenuTarget();
    menu.exec(QCursor::pos());
    releaseMenuTarget();
}

// Device events and phone read-in.

bool MainWindow::holdBack(DeviceEvent event, const QString &devId)
{
    // Only devices held by a running flow are queued; every other event is handled at once.
    if (!busyDevices.contains(devId))
        return false;
    heldEvents.append({event, devId});
    return true;
}

void MainWindow::replayHeldEvents()
{
    // Each pass takes the oldest event whose device no flow uses now; handling it may run a
    // flow of its own, during which the list changes.
    for (;;) {
        // Example: with [A connected, B disconnected] held and A still busy, the scan skips A and
        // handles B, then finds nothing free and returns, leaving A queued.
        int at = 0;
        while (at < heldEvents.size() && busyDevices.contains(heldEvents.at(at).devId))
            ++at;
        if (at >= heldEvents.size())
            return;
        // Taken out before handling, so a replay started inside the handler never sees it again.
        const HeldEvent held = heldEvents.takeAt(at);
        switch (held.event) {
        case IosConnected:
            iosDeviceConnected(held.devId);
            break;
        case IosDisconnected:
            iosDeviceDisconnected(held.devId);
            break;
        case AndroidConnected:
            androidDeviceUSBConnected(held.devId);
            break;
        case AndroidDisconnected:
            androidDeviceDisconnected(held.devId);
            break;
        }
    }
}

bool MainWindow::runWorker(ProgressForm &form, QThread &worker, LocalDb *db)
{
    // Marked busy before the thread starts, so any listing of this database during the dialog is
    // deferred.
    if (db)
        busyDatabases.append(db);
    worker.start(QThread::InheritPriority);
    const int result = form.exec();
    // The form may close while the worker still runs; the database stays busy until the worker has
    // ended.
    waitForWorker(form, worker);
    if (db) {
        busyDatabases.removeOne(db);
        // The database's node was chosen meanwhile and shown empty: list it now.
        const TreeSelection chosen = currentTreeSelection();
        // Relists only when listing was deferred, this same database is chosen, and no other
        // worker still holds it.
        if (listingDeferred && chosen.dbNode && chosen.dbNode->db.data() == db && !isBusy(chosen.dbNode))
            showChosenNode();
    }
    // Success needs an accepted dialog and no rejection set by the form.
    return result == QDialog::Accepted && !form.rejected;
}

void MainWindow::addPhoneNode(QSharedPointer<LocalDb> db, const QString &name, const QString &devId,
                              int deviceType)
{
    ItemModelMainTree::_DBItemNode *node = treeModel.addDeviceNode(std::move(db), name, devId, deviceType);
    try {
        // A failure to load groups is shown, but the node stays and is still made current.
        treeModel.loadGroups(node);
    } catch (const std::exception &e) {
        // The node stays: its contacts can still be listed.
        showError(errorText(e));
    }
    makeCurrent(node);
}

void MainWindow::iosDeviceConnected(QString devId)
{
    // Replayed events pass this check again; a replay only picks devices that are no longer busy.
    if (holdBack(IosConnected, devId))
        return;
    // A refused id is reported with control characters spelled out and never becomes part of a
    // file path.
    if (!isUsableDeviceId(devId)) {
        showWarning(tr("IDS_REFUSED_DEVICE_ID_%1").arg(printableId(devId)));
        return;
    }
    // From here until return, events for this device are queued; when the hold ends, they are
    // replayed.
    DeviceEventHold hold(this, {devId});
    try {
        QMessageBox tips(QMessageBox::Information, QObject::tr(CONTACTS_PRODUCT_NAME),
                         tr("IDS_IPHONE_CONNECTIONS_CONTACTS_SYNC_TIPS"), QMessageBox::Ok);
        tips.setTextFormat(Qt::RichText);
        WinMovable mover(&tips);
        tips.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        tips.setStyleSheet(styleSheet() + QStringLiteral("\r\nQMessageBox{background:#FAFAFA;}"));
        // The tip box blocks until it is closed, with the hold already in place.
        tips.exec();

        // One cache file per device id under ios_cache, so the same phone reuses its file.
        const QString path = QDir(cacheFolder(QStringLiteral("ios_cache"))).absoluteFilePath(devId);
        QSharedPointer<LocalDb> db(
            new LocalDb(path, QSharedPointer<AbsContactCombineRule>(new IOSContactCombineRule)));
        try {
            db->create();
        } catch (const std::exception &e) {
            showError(errorText(e));
            // A database that cannot be created ends the flow before the old node is dropped.
            return;
        }
        // The old node goes before the worker writes the cache. If the worker fails or is
        // cancelled, the phone is left without a node.
        treeModel.removeDevice(devId);

        ProgressForm form(QString(), nullptr);
        IOSSyncToPCThread thread(devId, db.data(), &form);
        // The node appears only after a successful run, named by what the worker read from the
        // phone.
        if (runWorker(form, thread, db.data()))
            addPhoneNode(db, thread.deviceName, devId, ItemModelMainTree::DEVICE_TYPE_IOS);
    } catch (const std::exception &e) {
        showError(errorText(e));
    }
}

void MainWindow::iosDeviceDisconnected(QString devId)
{
    // A disconnect of a busy device waits until its flow ends, so its node is not dropped under a
    // running worker.
    if (holdBack(IosDisconnected, devId))
        return;
    treeModel.removeDevice(devId);
}

void MainWindow::androidDeviceUSBConnected(QString devId)
{
    if (holdBack(AndroidConnected, devId))
        return;
    // USB phones get an adb connector for their id; the WiFi path passes its own connector
    // instead.
    androidDeviceIniLoad(devId, PAndroidConnector(new AdbConnector(devId)));
}

void MainWindow::androidDeviceIniLoad(QString devId, PAndroidConnector connector)
{
    // Also reached from the WiFi entry, which skips holdBack; the hold below still queues later
    // events for this id.
    if (!isUsableDeviceId(devId)) {
        showWarning(tr("IDS_REFUSED_DEVICE_ID_%1").arg(printableId(devId)));
        return;
    }
    DeviceEventHold hold(this, {devId});
    try {
        treeModel.removeDevice(devId);
        const QString path = QDir(cacheFolder(QStringLiteral("android_cache"))).absoluteFilePath(devId);
        QSharedPointer<AndroidContactsDb> db(new AndroidContactsDb(path, connector));
        try {
            db->create();
        } catch (const std::exception &e) {
            showError(errorText(e));
            return;
        }
        treeModel.removeDevice(devId);

        ProgressForm form(QString(), nullptr);
        SyncRestoreThread thread(db.data(), portForDevice(devId), &form);
        if (runWorker(form, thread, db.data()))
            addPhoneNode(db, thread.deviceName, devId, ItemModelMainTree::DEVICE_TYPE_ANDROID);
    } catch (const std::exception &e) {
        showError(errorText(e));
    }
}

void MainWindow::androidDeviceDisconnected(QString devId)
{
    if (holdBack(AndroidDisconnected, devId))
        return;
    treeModel.removeDevice(devId);
}

void MainWindow::miToolsConnectViaWiFi()
{
    try {
        // A null result ends here with nothing loaded; otherwise the connector's ownership passes
        // to the shared pointer.
        AndroidWifiConnector *connector = connectAndroidViaWifi(this);
        if (!connector)
            return;
        const QString devId = connector->phoneId;
        androidDeviceIniLoad(devId, PAndroidConnector(connector));
    } catch (const std::exception &e) {
        showError(errorText(e));
    }
}

void MainWindow::miTreeUnmount()
{
    const TreeSelection selection = actionSelection();
    // Works on the bound target, so a node that went away while the menu was open is not touched.
    if (selection.dbNode && selection.dbNode->kind == ItemModelMainTree::TYPE_DEVICE)
        treeModel.removeDevice(selection.dbNode->devId);
}

// Help, feedback, update check, about and the database folder.

void MainWindow::miOpenFolder()
{
    openInExplorer(LocalDb::dataDir().absolutePath());
}

void MainWindow::miHelpHelp()
{
    openUrl(QStringLiteral(CONTACTS_VENDOR_URL "quorvane/help.html"));
}

void MainWindow::miHelpFeedback()
{
    openUrl(QStringLiteral(CONTACTS_VENDOR_URL "support.html"));
}

void MainWindow::miToolsCheckForUpdate()
{
    // Sent when no volume serial is read, and on every platform other than Windows.
    quint32 serial = 123456;
#ifdef Q_OS_WIN
    DWORD volumeSerial = 0;
    // A null root path asks for the volume of the current directory's root.
    if (GetVolumeInformationW(nullptr, nullptr, 0, &volumeSerial, nullptr, nullptr, nullptr, 0))
        serial = quint32(volumeSerial);
#endif
    openUrl(QStringLiteral(CONTACTS_VENDOR_URL "app_check_update.php?pid=%1&ver=1&vs=%2")
                .arg(QLatin1String(kProductId))
                .arg(serial));
}

void MainWindow::miHelpAbout()
{
    AboutUsForm about(nullptr);
    about.exec();
}

// The File-menu variants: the selected rows when there are any, else the whole node.

void MainWindow::miFileBackup()
{
    // With a File-menu target bound, hasSelectedRows sees the rows captured at opening, so the
    // choice between rows and the whole node matches what the menu was opened over.
    hasSelectedRows() ? miContactBackup() : miTreeBackup();
}

void MainWindow::miFileA2I()
{
    hasSelectedRows() ? miContactA2I() : miTreeA2I();
}

void MainWindow::miFileI2I()
{
    hasSelectedRows() ? miContactI2I() : miTreeI2I();
}

void MainWindow::miFileDB2I()
{
    hasSelectedRows() ? miContactDB2I() : miTreeDB2I();
}

void MainWindow::miFileExport()
{
    hasSelectedRows() ? miContactExport() : miTreeExport();
}

void MainWindow::miFilePrint()
{
    hasSelectedRows() ? miContactPrint() : miTreePrint();
}

void MainWindow::miFileDelete()
{
    hasSelectedRows() ? miContactDel() : miTreeDel();
}

