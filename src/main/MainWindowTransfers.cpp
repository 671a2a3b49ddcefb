// The main window's flows that fill a database: transfers to an iPhone, backups into a local
// database and imports.

#include "MainWindow.h"

#include "BackupContactsToLocalThread.h"
#include "ContactFileFormat.h"
#include "DataSourceSelForm.h"
#include "IOSSyncToDeviceThread.h"
#include "ImportContactsFromiTunesThread.h"
#include "ImportContactsToLocalThread.h"
#include "LocalDb.h"
#include "LocalDbSelForm.h"
#include "MessageBox.h"
#include "OpenFileChooser.h"
#include "ProgressForm.h"
#include "ui_MainWindow.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <exception>
#include <optional>

namespace {

OpenFileChooser &openFileChooser()
{
    static OpenFileChooser chooser;
    return chooser;
}

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

OpenFileChooser setOpenFileChooser(OpenFileChooser chooser)
{
    OpenFileChooser previous = std::move(openFileChooser());
    openFileChooser() = std::move(chooser);
    return previous;
}

QString chooseOpenFile(QWidget *parent, const QString &folder, const QString &filters, QString *chosenFilter)
{
    if (openFileChooser())
        return openFileChooser()(parent, folder, filters, chosenFilter);
    return QFileDialog::getOpenFileName(parent, QString(), folder, filters, chosenFilter);
}

QList<pim::Contact> MainWindow::contactsOf(const TreeSelection &selection) const
{
    const qint64 groupId = selection.groupNode ? selection.groupNode->group._id : 0;
    return selection.dbNode->db->contacts(groupId, QString());
}

// Transfers to an iPhone.

void MainWindow::miTreeA2I()
{
    const TreeSelection selection = actionSelection();
    if (!selection.dbNode)
        return;
    try {
        transferToIos(contactsOf(selection), QString());
    } catch (const std::exception &e) {
        showError(errorText(e));
    }
}

void MainWindow::miContactA2I()
{
    const TreeSelection selection = actionSelection();
    if (selection.dbNode)
        transferToIos(actionRows(selection), QString());
}

void MainWindow::miTreeDB2I()
{
    miTreeA2I();
}

void MainWindow::miContactDB2I()
{
    miContactA2I();
}

void MainWindow::miTreeI2I()
{
    const TreeSelection selection = actionSelection();
    if (!selection.dbNode)
        return;
    try {
        transferToIos(contactsOf(selection), selection.dbNode->devId);
    } catch (const std::exception &e) {
        showError(errorText(e));
    }
}

void MainWindow::miContactI2I()
{
    const TreeSelection selection = actionSelection();
    if (!selection.dbNode)
        return;
    transferToIos(actionRows(selection), selection.dbNode->devId);
}

void MainWindow::transferToIos(const QList<pim::Contact> &contacts, const QString &excludeDevId)
{
    // The phones the picker offers may not go while it is open (it holds their nodes); from the
    // choice on the flow uses the chosen one alone, whose node and database must outlive the
    // worker. Their events wait; those of every other phone are handled at once.
    std::optional<DeviceEventHold> pickerHold;
    std::optional<DeviceEventHold> hold;
    QString devId;
    try {
        DataSourceSelForm picker(this);
        QList<DataSourceSelForm::DataSourceInfo> candidates;
        QStringList offered;
        for (ItemModelMainTree::_ItemNode *child : treeModel.rootDevice.children) {
            auto *node = static_cast<ItemModelMainTree::_DBItemNode *>(child);
            if (node->deviceType == ItemModelMainTree::DEVICE_TYPE_IOS && node->devId != excludeDevId) {
                candidates.append({QStringLiteral(":res/icon_iPhone.png"), node->name, node});
                offered << node->devId;
            }
        }
        pickerHold.emplace(this, offered);
        auto *node = static_cast<ItemModelMainTree::_DBItemNode *>(
            picker.selectDataSource(tr("IDS_SELECT_IOS_TO_TRANSFER"), candidates));
        if (!node)
            return;
        devId = node->devId;
        hold.emplace(this, QStringList{devId});
        pickerHold.reset();
        ProgressForm form(QString(), this);
        IOSSyncToDeviceThread thread(devId, node->db.data(), contacts, &form);
        if (runWorker(form, thread, node->db.data())) {
            treeModel.loadGroups(node);
            makeCurrent(node);
            return;
        }
        // The phone may hold part of the transfer while the cache was rolled back: read the
        // phone again so that the cache mirrors it.
        node->db->close();
        // A failure has shown its error; a cancel shows nothing, yet the batches sent before it
        // stay on the phone.
        if (!form.endedOnError())
            showWarning(tr("IDS_IOS_TRANSFER_CANCELLED_%1").arg(node->name));
    } catch (const std::exception &e) {
        showError(errorText(e));
        return;
    }
    // The events held meanwhile go first: a phone unplugged during the flow has no node any
    // more, and there is nothing to read.
    hold.reset();
    bool present = false;
    for (const ItemModelMainTree::_ItemNode *child : treeModel.rootDevice.children)
        present = present || static_cast<const ItemModelMainTree::_DBItemNode *>(child)->devId == devId;
    if (present)
        iosDeviceConnected(devId);
}

// Backups and imports into a local database.

ItemModelMainTree::_DBItemNode *MainWindow::selectLocalDb(const QString &defaultName, bool *created)
{
    if (created)
        *created = false;
    LocalDbSelForm dialog(this, defaultName);
    const QString name = dialog.selectDbName();
    if (name.isEmpty())
        return nullptr;
    // The name becomes a file of the data folder and must not lead out of it.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1String(".."))) {
        showWarning(tr("IDS_REFUSED_LOCALDB_NAME"));
        return nullptr;
    }
    for (ItemModelMainTree::_ItemNode *child : treeModel.rootLocalDb.children) {
        if (child->name == name)
            return static_cast<ItemModelMainTree::_DBItemNode *>(child);
    }
    try {
        const QString path = LocalDb::dataDir().absoluteFilePath(name);
        QSharedPointer<LocalDb> db(
            new LocalDb(path, QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule)));
        const bool made = !QFileInfo::exists(path);
        if (made)
            db->create();
        ItemModelMainTree::_DBItemNode *node = treeModel.addLocalDbNode(db, name);
        treeModel.notifyLayoutChanged();
        if (created)
            *created = made;
        return node;
    } catch (const std::exception &e) {
        showError(tr("IDS_CREATE_DB_FAIL_%1").arg(errorText(e)));
        return nullptr;
    }
}

void MainWindow::removeLocalDbNode(ItemModelMainTree::_DBItemNode *node)
{
    const int row = int(treeModel.rootLocalDb.children.indexOf(node));
    if (row < 0)
        return;
    node->db->closeAndRemove();
    treeModel.removeChild(&treeModel.rootLocalDb, row);
}

void MainWindow::fillLocalDb(ItemModelMainTree::_DBItemNode *node, bool created, ProgressForm &form,
                             QThread &worker, bool keepsPartOnCancel)
{
    if (runWorker(form, worker, node->db.data())) {
        treeModel.loadGroups(node);
        makeCurrent(node);
    } else if (keepsPartOnCancel && !form.endedOnError()) {
        // What was committed before the cancel stays, new database or not: the user is told
        // how much the database holds now.
        const QList<pim::Contact> held = node->db->contacts(0, QString());
        treeModel.loadGroups(node);
        relistIfShowing(node->db.data());
        showInformation(tr("IDS_BACKUP_CANCELLED_%1_HOLDS_%2").arg(node->name).arg(held.size()));
    } else if (created) {
        // A database made for this flow alone goes again with it.
        removeLocalDbNode(node);
    }
}

void MainWindow::backupContactsToLocalDb(const QList<pim::Contact> &contacts, const QString &defaultName)
{
    bool created = false;
    ItemModelMainTree::_DBItemNode *node = selectLocalDb(defaultName, &created);
    if (!node)
        return;
    ProgressForm form(tr("IDS_STARTING_IMPORT_CONTACTS_FROM_DEVICE"), nullptr);
    BackupContactsToLocalThread thread(contacts, node->db.data(), &form, this);
    fillLocalDb(node, created, form, thread, true);
}

void MainWindow::miTreeBackup()
{
    const TreeSelection selection = actionSelection();
    if (!selection.dbNode)
        return;
    try {
        backupContactsToLocalDb(contactsOf(selection), selection.dbNode->name + QStringLiteral("-backup.db"));
    } catch (const std::exception &e) {
        showError(errorText(e));
    }
}

void MainWindow::miContactBackup()
{
    const TreeSelection selection = actionSelection();
    if (!selection.dbNode)
        return;
    try {
        backupContactsToLocalDb(actionRows(selection), selection.dbNode->name + QStringLiteral("-backup.db"));
    } catch (const std::exception &e) {
        showError(errorText(e));
    }
}

void MainWindow::miImport()
{
    try {
        const QStringList filters{tr("VCard Files(*.vcf)"), tr("CSV Files(*.csv)")};
        QString chosen;
        const QString path = chooseOpenFile(this, QDir::homePath(), filters.join(QStringLiteral(";;")), &chosen);
        if (path.isEmpty())
            return;
        int format = 0;
        if (chosen == filters.at(0))
            format = FORMAT_VCARD;
        else if (chosen == filters.at(1))
            format = FORMAT_CSV;
        else
            return;
        bool created = false;
        ItemModelMainTree::_DBItemNode *node = selectLocalDb(QFileInfo(path).fileName(), &created);
        if (!node)
            return;
        ProgressForm form(tr("IDS_STARTING_IMPORT_CONTACTS_FROM_FILE"), nullptr);
        ImportContactsToLocalThread thread(path, format, node->db.data(), &form, this);
        fillLocalDb(node, created, form, thread);
    } catch (const std::exception &e) {
        showError(errorText(e));
    }
}

void MainWindow::miFromiTunes()
{
    try {
        DataSourceSelForm::iTunesBackupInfo backup;
        bool chosen = false;
        {
            DataSourceSelForm picker(this);
            chosen = picker.selectiTunesBackup(&backup);
        }
        if (!chosen)
            return;
        const QString defaultName = backup.deviceName.isEmpty()
            ? tr("Unknown Device")
            : backup.deviceName + QStringLiteral("-backup.db");
        bool created = false;
        ItemModelMainTree::_DBItemNode *node = selectLocalDb(defaultName, &created);
        if (!node)
            return;
        ProgressForm form(QString(), this);
        ImportContactsFromiTunesThread thread(backup.dir, node->db.data(), &form);
        fillLocalDb(node, created, form, thread);
    } catch (const std::exception &e) {
        showError(errorText(e));
    }
}
