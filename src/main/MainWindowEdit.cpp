// The main window's flows that change contacts: new, edit, delete and group. Each writes the
// node's database first, then brings the phone in line; a failed send reads the phone again.

#include "AndroidContactsDb.h"
#include "AndroidMonitor.h"
#include "AndroidSendChangesThread.h"
#include "EditContactForm.h"
#include "EntityLabels.h"
#include "GroupForm.h"
#include "IOSSendChangesThread.h"
#include "LocalDb.h"
#include "MainWindow.h"
#include "MessageBox.h"
#include "ProgressForm.h"
#include "ui_MainWindow.h"

#include <exception>

namespace {

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// The device a flow on this node must keep: a phone's id; a local database has none.
QStringList phoneOf(const ItemModelMainTree::_DBItemNode *node)
{
    if (node->kind == ItemModelMainTree::TYPE_DEVICE)
        return {node->devId};
    return {};
}

// Undoes what the failed step left open; the failure being handled is the one reported.
void rollBackOpen(LocalDb &db)
{
    if (db.db.transactionDepth() > 0)
        db.rollbackTransaction();
}

// Writes an edit in one transaction: a new contact (work, given its id) with its entities, or
// the changes of the stored contact work. Throws with the transaction still open.
void writeEdit(LocalDb &db, bool isNew, QList<pim::EntityChange> &changes, pim::Contact &work)
{
    db.beginTransaction();
    if (isNew) {
        for (const pim::EntityChange &change : std::as_const(changes)) {
            if (change.type == pim::ENTITY_NAME && change.action == pim::ACTION_ADDED) {
                work.fullName = formatFullName(change.entity);
                break;
            }
        }
        db.insertContact(work);
    }
    for (pim::EntityChange &change : changes) {
        switch (change.action) {
        case pim::ACTION_UPDATED:
            db.updateEntity(change.type, change.entity);
            if (change.type == pim::ENTITY_NAME) {
                work.fullName = formatFullName(change.entity);
                db.updateContact(work);
            }
            break;
        case pim::ACTION_DELETED:
            db.deleteEntity(change.entity._id);
            break;
        case pim::ACTION_ADDED:
            db.insertEntity(work._id, change.type, change.entity);
            break;
        default:
            break;
        }
    }
    db.endTransaction(true);
}

bool isEditable(const ItemModelMainTree::_DBItemNode *node)
{
    return node->deviceType == ItemModelMainTree::DEVICE_TYPE_IOS
        || node->kind == ItemModelMainTree::TYPE_LOCALDB;
}

} // namespace

bool MainWindow::sendToPhone(ItemModelMainTree::_DBItemNode *node, const PhoneChange &change)
{
    if (node->kind != ItemModelMainTree::TYPE_DEVICE)
        return true;
    // The node may be replaced below: what the re-read needs is copied first.
    const QSharedPointer<LocalDb> db = node->db;
    const QString devId = node->devId;
    const int deviceType = node->deviceType;
    ProgressForm form(QString(), this);
    bool sent = true;
    PAndroidConnector connector;
    if (deviceType == ItemModelMainTree::DEVICE_TYPE_IOS) {
        IOSSendChangesThread thread(&form, devId, db.data(), change.contact, change.changes, change.contacts);
        sent = runWorker(form, thread, db.data());
    } else if (auto *android = dynamic_cast<AndroidContactsDb *>(db.data())) {
        connector = android->connector();
        AndroidSendChangesThread thread(&form, android, portForDevice(devId), this);
        if (change.groupContacts)
            thread.setGroupContacts(change.contacts);
        else if (change.contact)
            thread.setContactChanges(change.contact, change.changes);
        else
            thread.setDeletedContacts(change.contacts);
        sent = runWorker(form, thread, db.data());
    }
    if (sent)
        return true;
    // The cache no longer mirrors the phone: read the phone again. Under a flow's hold the
    // iPhone's read-in waits until the flow has ended.
    db->close();
    if (deviceType == ItemModelMainTree::DEVICE_TYPE_IOS)
        iosDeviceConnected(devId);
    else
        androidDeviceIniLoad(devId, connector);
    return false;
}

void MainWindow::miNewContact()
{
    const TreeSelection target = actionSelection();
    if (!target.dbNode)
        return;
    const pim::Contact contact;
    editContact(target.dbNode, &contact);
}

void MainWindow::onContactsTreeItemDoubleClicked(const QModelIndex &index)
{
    const TreeSelection selection = currentTreeSelection();
    if (!selection.dbNode || !isEditable(selection.dbNode))
        return;
    // A row is edited only in the database it was listed from.
    if (!listsRowsOf(selection.dbNode->db.data()))
        return;
    if (index.row() < 0 || index.row() >= contactsModel.rowCount())
        return;
    editContact(selection.dbNode, contactsModel.contactAt(index.row()));
}

void MainWindow::miContactEdit()
{
    // The one selected row, which need not be the list's current index.
    const TreeSelection target = actionSelection();
    const QList<pim::Contact> rows = actionRows(target);
    if (target.dbNode && isEditable(target.dbNode) && rows.size() == 1)
        editContact(target.dbNode, &rows.first());
}

void MainWindow::editContact(ItemModelMainTree::_DBItemNode *node, const pim::Contact *contact)
{
    DeviceEventHold hold(this, phoneOf(node));
    const QSharedPointer<LocalDb> db = node->db;
    // The list may be replaced while the dialog is open (another phone read in): work on a
    // copy and find the row again afterwards.
    const pim::Contact stored = *contact;
    const bool isNew = stored._id == 0;
    QList<pim::EntityChange> changes;
    pim::Contact work;
    {
        EditContactForm form(&stored, isNew ? db.data() : nullptr, nullptr);
        // The edit is written while the dialog is open: a failed write leaves the user's entries
        // in it for another try. Each try starts from the stored contact, so that a retry of a new
        // contact inserts it once, under the id its own insert gives.
        form.setApply([&] {
            changes = form.getChanges(db->rule.data(), stored);
            work = stored;
            if (changes.isEmpty())
                return;
            try {
                writeEdit(*db, isNew, changes, work);
            } catch (...) {
                rollBackOpen(*db);
                throw;
            }
        });
        if (form.exec() != QDialog::Accepted)
            return;
    }
    if (changes.isEmpty())
        return;

    try {
        PhoneChange change;
        pim::Contact sent;
        if (node->kind == ItemModelMainTree::TYPE_DEVICE) {
            sent = db->contact(work._id);
            change.contact = &sent;
            change.changes = changes;
        }
        if (!sendToPhone(node, change))
            return;
        const pim::Contact fresh = db->contact(work._id);
        // Only when the list still shows this node's contacts does it take the stored state.
        if (currentTreeSelection().dbNode != node || !listsRowsOf(db.data()))
            return;
        int row = -1;
        if (isNew) {
            contactsModel.appendContact(fresh);
            row = contactsModel.rowCount() - 1;
            ui->lbTotal->setText(QStringLiteral("Total:%1").arg(contactsModel.rowCount()));
            ui->treeContacts->setCurrentIndex(contactsModel.indexOfRow(row));
        } else {
            for (int i = 0; i < contactsModel.rowCount(); ++i) {
                if (contactsModel.contactAt(i)->_id == fresh._id) {
                    row = i;
                    *contactsModel.contactAt(i) = fresh;
                    break;
                }
            }
            ui->treeContacts->viewport()->update();
        }
        if (row >= 0)
            showContactInView(contactsModel.contactAt(row));
    } catch (const std::exception &e) {
        showError(errorText(e));
    }
}

bool MainWindow::deleteContactsOf(ItemModelMainTree::_DBItemNode *node, const QList<pim::Contact> &contacts)
{
    DeviceEventHold hold(this, phoneOf(node));
    const QSharedPointer<LocalDb> db = node->db;
    try {
        db->beginTransaction();
        for (const pim::Contact &contact : contacts)
            db->deleteContact(contact._id);
        db->endTransaction(true);
    } catch (const std::exception &e) {
        // Nothing was deleted: a caller deleting a group keeps it.
        rollBackOpen(*db);
        showError(errorText(e));
        return false;
    }
    PhoneChange change;
    change.contacts = contacts;
    if (!sendToPhone(node, change))
        return false;
    // The list is read again as it was: a search result stays a search result.
    relistIfShowing(db.data());
    showInformation(tr("IDS_SUC_DEL_CONTACTS"));
    return true;
}

void MainWindow::miContactDel()
{
    const TreeSelection selection = actionSelection();
    ItemModelMainTree::_DBItemNode *node = selection.dbNode;
    if (!node)
        return;
    DeviceEventHold hold(this, phoneOf(node));
    const QList<pim::Contact> contacts = actionRows(selection);
    if (contacts.isEmpty())
        return;
    if (!askYesNo(tr("IDS_CONFIRM_DEL_SELECTIONS")))
        return;
    deleteContactsOf(node, contacts);
}

void MainWindow::miTreeDel()
{
    const TreeSelection selection = actionSelection();
    ItemModelMainTree::_DBItemNode *node = selection.dbNode;
    if (!node)
        return;
    DeviceEventHold hold(this, phoneOf(node));
    try {
        if (selection.groupNode) {
            const qint64 groupId = selection.groupNode->group._id;
            if (!askYesNo(tr("IDS_CONFIRM_DEL_GROUP")))
                return;
            if (!deleteContactsOf(node, node->db->contacts(groupId, QString())))
                return;
            node->db->deleteGroup(groupId);
            treeModel.loadGroups(node);
            makeCurrent(node);
        } else if (node->kind == ItemModelMainTree::TYPE_LOCALDB) {
            if (!askYesNo(tr("IDS_CONFIRM_DEL_LOCALDB")))
                return;
            if (!node->db->closeAndRemove()) {
                showError(tr("IDS_DELETE_LOCALDB_ERROR"));
                return;
            }
            const int row = int(treeModel.rootLocalDb.children.indexOf(node));
            treeModel.removeChild(&treeModel.rootLocalDb, row);
            showInformation(tr("IDS_DELETE_LOCALDB_SUC"));
        } else {
            // The phone is named: every contact of it goes, on the phone too.
            const bool iPhone = node->deviceType == ItemModelMainTree::DEVICE_TYPE_IOS;
            const QString question = iPhone ? tr("IDS_CONFIRM_CLEAR_IOS_CONTACTS_OF_%1")
                                            : tr("IDS_CONFIRM_CLEAR_ANDROID_CONTACTS_OF_%1");
            if (!askYesNo(question.arg(node->name)))
                return;
            deleteContactsOf(node, node->db->contacts(0, QString()));
        }
    } catch (const std::exception &e) {
        showError(errorText(e));
    }
}

void MainWindow::miContactSetGroup()
{
    const TreeSelection target = actionSelection();
    ItemModelMainTree::_DBItemNode *node = target.dbNode;
    if (!node)
        return;
    DeviceEventHold hold(this, phoneOf(node));
    const QSharedPointer<LocalDb> db = node->db;
    QList<pim::Contact> contacts = actionRows(target);
    if (contacts.isEmpty())
        return;
    qint64 groupId = 0;
    QString groupName;
    {
        GroupForm form(db.data(), this);
        if (form.exec() != QDialog::Accepted)
            return;
        groupId = form.groupId;
        groupName = form.groupName;
    }
    try {
        db->beginTransaction();
        if (!groupName.isEmpty() && groupId == 0)
            groupId = db->findOrCreateGroup(groupName);
        for (pim::Contact &contact : contacts) {
            QList<pim::Entity> &groups = contact.entities[pim::ENTITY_GROUP];
            groups.clear();
            if (groupId != 0)
                groups.append(db->setContactGroup(contact._id, groupId, groupName));
            else
                db->removeGroupMemberships(contact._id);
        }
        if (node->deviceType == ItemModelMainTree::DEVICE_TYPE_ANDROID) {
            // Sent before the commit: a failed send closes the file, which drops the changes.
            PhoneChange change;
            change.contacts = contacts;
            change.groupContacts = true;
            if (!sendToPhone(node, change))
                return;
        }
        db->endTransaction(true);
        treeModel.loadGroups(node);
        makeCurrent(node);
        showInformation(tr("IDS_UPDATE_GROUP_SUC"));
    } catch (const std::exception &e) {
        rollBackOpen(*db);
        showError(errorText(e));
    }
}
