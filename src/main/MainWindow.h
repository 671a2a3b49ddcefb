#pragma once

#include "IAndroidConnector.h"
#include "ItemModelContacts.h"
#include "ItemModelMainTree.h"

#include <QItemSelection>
#include <QList>
#include <QMainWindow>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QWeakPointer>

#include <optional>

class AndroidMonitor;
class LocalDb;
class ProgressForm;
class QAction;
class QThread;
class Ui_MainWindow;

// The program's one window: the device and database tree, the contact list with its search and
// the contact view, the menus and the tool bar. It is the only receiver of device events, and
// every flow of the program runs in one of its slots. GUI thread only.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    struct TreeSelection
    {
        ItemModelMainTree::_ItemNode *node = nullptr;
        ItemModelMainTree::_DBItemNode *dbNode = nullptr;
        ItemModelMainTree::_GroupItemNode *groupNode = nullptr;
    };

    TreeSelection currentTreeSelection() const;
    void showContacts(const QList<pim::Contact> &contacts);
    QList<pim::Contact> selectedContacts() const;

    static QAction *actNewContact;
    static QAction *actBackup;
    static QAction *actFromiTunes;
    static QAction *actI2I;
    static QAction *actDB2I;
    static QAction *actA2I;
    static QAction *actImportFile;
    static QAction *actExport;
    static QAction *actPrint;
    static QAction *actDelete;
    static AndroidMonitor *androidMonitor;

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void iosDeviceConnected(QString devId);
    void iosDeviceDisconnected(QString devId);
    void androidDeviceUSBConnected(QString devId);
    void androidDeviceIniLoad(QString devId, PAndroidConnector connector);
    void androidDeviceDisconnected(QString devId);
    void onMainTreeItemSelected(const QItemSelection &selected, const QItemSelection &deselected);
    void onMainTreeItemClicked(const QModelIndex &index);
    void onContactsTreeItemSelected(const QItemSelection &selected, const QItemSelection &deselected);
    void onContactsTreeItemDoubleClicked(const QModelIndex &index);
    void onBtnSearchPressed();
    void treeCreateContextMenu();
    void contactCreateContextMenu();
    void miNewContact();
    void miContactEdit();
    void miContactExport();
    void miContactPrint();
    void miContactDel();
    void miContactBackup();
    void miContactSetGroup();
    void miOpenFolder();
    void miTreeExport();
    void miTreePrint();
    void miTreeDel();
    void miTreeBackup();
    void miTreeUnmount();
    void miFileBackup();
    void miImport();
    void miFileExport();
    void miFilePrint();
    void miFileDelete();
    void miToolsCheckForUpdate();
    void miHelpHelp();
    void miHelpFeedback();
    void miHelpAbout();
    void miFromiTunes();
    void miFileI2I();
    void miTreeI2I();
    void miContactI2I();
    void miFileDB2I();
    void miTreeDB2I();
    void miContactDB2I();
    void miToolsConnectViaWiFi();
    void miFileA2I();
    void miTreeA2I();
    void miContactA2I();

private:
    friend class DeviceEventHold;
    enum DeviceEvent { IosConnected, IosDisconnected, AndroidConnected, AndroidDisconnected };
    struct HeldEvent
    {
        DeviceEvent event;
        QString devId;
    };

    void buildMenus();
    void addStoredVirtualDevices(const QString &folder, int deviceType);
    void addLocalDatabases();
    void makeCurrent(ItemModelMainTree::_DBItemNode *node);
    // Runs a worker behind its progress form and waits for its end: true when it succeeded,
    // false after an error or a cancel. db is the database the worker uses, if any: the window
    // does not read it until the worker has ended.
    bool runWorker(ProgressForm &form, QThread &worker, LocalDb *db = nullptr);
    bool isBusy(const ItemModelMainTree::_DBItemNode *node) const;

    // The list: what it shows and where its rows came from.
    void showChosenNode();
    // Lists the contacts of a node (or group) that match keyword (all for an empty one); the
    // keyword label shows exactly while the list is a search result. A node whose database a
    // worker uses is not read: the list stays empty until the worker has ended. False after the
    // error box, the list unchanged.
    bool listContacts(const TreeSelection &selection, const QString &keyword);
    void clearList();
    // Reads the list again when it shows the contacts of db, keeping its search.
    void relistIfShowing(const LocalDb *db);
    // Whether the list's rows were read from db.
    bool listsRowsOf(const LocalDb *db) const;
    // The selected rows, when they were listed from the database of selection's node.
    QList<pim::Contact> rowsOf(const TreeSelection &selection) const;

    // What an action acts on: the node and the rows chosen when its menu opened, or the current
    // ones for a tool-bar button or a shortcut. Empty, after saying so, when the node the menu
    // was opened for has gone meanwhile (its phone unplugged).
    TreeSelection actionSelection();
    QList<pim::Contact> actionRows(const TreeSelection &target) const;
    void bindMenuTarget();
    void releaseMenuTarget();
    void addPhoneNode(QSharedPointer<LocalDb> db, const QString &name, const QString &devId, int deviceType);
    bool hasSelectedRows() const;
    bool isInTree(const TreeSelection &selection, const QSharedPointer<LocalDb> &db) const;
    void clearContactView();
    void showContactInView(pim::Contact *contact);
    // Device events: handled at once unless a running flow uses the device, else kept in
    // arrival order until no flow uses it any more.
    bool holdBack(DeviceEvent event, const QString &devId);
    void replayHeldEvents();

    // Export, print, edit, delete and group flows.
    // All contacts of the current node or group; false when there is no database node or (after
    // the error box) they could not be read.
    bool readNodeContacts(QList<pim::Contact> &contacts);
    void exportContacts(const QList<pim::Contact> &contacts);
    void printContacts(const QList<pim::Contact> &contacts);
    void editContact(ItemModelMainTree::_DBItemNode *node, const pim::Contact *contact);
    // False when nothing was deleted (a database error) or the send to the phone failed and the
    // phone is read again.
    bool deleteContactsOf(ItemModelMainTree::_DBItemNode *node, const QList<pim::Contact> &contacts);
    // What one send brings to a phone: an edit (contact and changes), deletions, or group
    // memberships (contacts with groupContacts set).
    struct PhoneChange
    {
        pim::Contact *contact = nullptr;
        QList<pim::EntityChange> changes;
        QList<pim::Contact> contacts;
        bool groupContacts = false;
    };
    // Brings a phone's node's phone in line with what was written to its database; true at once
    // for a local database. False after a failed send: the database is closed and the phone is
    // read again, so the node must not be touched any more.
    bool sendToPhone(ItemModelMainTree::_DBItemNode *node, const PhoneChange &change);

    // Transfers, backups and imports (MainWindowTransfers.cpp).
    QList<pim::Contact> contactsOf(const TreeSelection &selection) const;
    void transferToIos(const QList<pim::Contact> &contacts, const QString &excludeDevId);
    // *created tells whether the database file was made for this call.
    ItemModelMainTree::_DBItemNode *selectLocalDb(const QString &defaultName, bool *created = nullptr);
    void backupContactsToLocalDb(const QList<pim::Contact> &contacts, const QString &defaultName);
    // keepsPartOnCancel: the worker commits what it wrote before a cancel (a backup), which the
    // database then keeps; otherwise a database made for the flow goes again after a cancel.
    void fillLocalDb(ItemModelMainTree::_DBItemNode *node, bool created, ProgressForm &form, QThread &worker,
                     bool keepsPartOnCancel = false);
    void removeLocalDbNode(ItemModelMainTree::_DBItemNode *node);

    Ui_MainWindow *ui;
    ItemModelMainTree treeModel;
    ItemModelContacts contactsModel;
    QStringList busyDevices; // one entry per running flow and device it uses
    QList<HeldEvent> heldEvents;
    QList<const LocalDb *> busyDatabases; // one entry per running worker that has a database
    bool listingDeferred = false;         // the chosen node was busy: it is listed after its worker
    bool listingFailed = false;           // the error of a listing is being handled
    QWeakPointer<LocalDb> listedDb;       // where the list's rows came from
    QString listedKeyword;                // the search the list shows, empty for all contacts

    struct MenuTarget
    {
        TreeSelection selection;
        QSharedPointer<LocalDb> db; // the node's database, which tells the node from a later one
        qint64 groupId = 0;
        QList<pim::Contact> rows;
    };
    std::optional<MenuTarget> menuTarget;
    quint64 menuSerial = 0;
};

// Marks the devices a flow uses, from the start of its slot until it ends: their events wait.
class DeviceEventHold
{
public:
    DeviceEventHold(MainWindow *window, const QStringList &devIds);
    ~DeviceEventHold();
    DeviceEventHold(const DeviceEventHold &) = delete;
    DeviceEventHold &operator=(const DeviceEventHold &) = delete;

private:
    MainWindow *window;
    QStringList devIds;
};

