#include "AndroidSendChangesThread.h"

#include "AndroidContactsDb.h"
#include "AndroidEntityCodec.h"
#include "ProgressForm.h"

using namespace pim;

namespace {

enum Mode { ContactChanges = 0, DeletedContacts = 1, GroupContacts = 2 };

const QString kEntWord = QStringLiteral("$ent:");
const QString kDelWord = QStringLiteral("$del:");

} // namespace

AndroidSendChangesThread::AndroidSendChangesThread(ProgressForm *form, AndroidContactsDb *db,
                                                   int port, QObject *parent)
    : QThread(parent), db(db), form(form), port(port),
      idleLimitMsecs(simpleprotocol::kAgentIdleLimitMsecs)
{
}

AndroidSendChangesThread::~AndroidSendChangesThread() = default;

void AndroidSendChangesThread::setContactChanges(Contact *contact, const QList<EntityChange> &changes)
{
    mode = ContactChanges;
    this->contact = contact;
    this->changes = changes;
}

void AndroidSendChangesThread::setDeletedContacts(const QList<Contact> &contacts)
{
    mode = DeletedContacts;
    this->contacts = contacts;
}

void AndroidSendChangesThread::setGroupContacts(const QList<Contact> &contacts)
{
    mode = GroupContacts;
    this->contacts = contacts;
}

void AndroidSendChangesThread::setIdleLimit(int msecs)
{
    idleLimitMsecs = msecs;
}

bool AndroidSendChangesThread::cancelled() const
{
    return form->rejected;
}

void AndroidSendChangesThread::run()
{
    bool writing = false;
    try {
        // Made here: a socket belongs to the thread that created it.
        RestoreConnection link(idleLimitMsecs, [this] { return cancelled(); });
        notifyProgress(form, tr("IDS_SYNC_START_SERVICE"), 0, QString());
        link.open(*db->connector(), port);
        // The ids the phone's answers give stand or fall together: a send that fails half-way
        // leaves none of them in the cache. Inside the caller's transaction, when it has one.
        db->beginTransaction();
        writing = true;
        if (mode == DeletedContacts)
            sendDeletions(link);
        else if (mode == GroupContacts)
            sendGroupChanges(link);
        else
            sendContactChanges(link);
        writing = false;
        db->endTransaction(true);
        notifySucceed(form, QString());
    } catch (const simpleprotocol::Cancelled &) {
        // The user closed the dialog; the main window counts the flow as failed.
        if (writing)
            db->rollbackTransaction();
    } catch (...) {
        if (writing)
            db->rollbackTransaction();
        notifyCurrentError(form, tr("IDS_SEND_UNKNOWN_ERROR"));
    }
}

void AndroidSendChangesThread::sendContactChanges(RestoreConnection &link)
{
    notifyProgress(form, tr("IDS_SENGING_CHANGES_TO_DEVICE"), 99, QString());
    qint64 phoneContact = 0;
    qint64 phoneRaw = 0;
    if (!parseEntityId(contact->srcId, nullptr, &phoneContact, &phoneRaw, nullptr)) {
        const QList<Entity> names = contact->entities.value(ENTITY_NAME);
        // Without a name the phone cannot create the contact, and its rows would name no
        // contact: nothing is sent; the next read-in shows what the phone holds.
        if (names.isEmpty())
            return;
        link.beginBlock();
        link.sendLine(kEntWord, encodeEntity(ENTITY_NAME, contact->_id, contact->_id, names.first()),
                      contact->fullName);
        link.endBlock();
        // The one name sent, and nothing else, must come back with the new contact's id.
        const RestoreConnection::Answer created = link.readAnswer();
        if (created.mappings.size() != 1
            || !parseEntityId(created.mappings.first().newId, nullptr, &phoneContact, &phoneRaw, nullptr))
            throw RestoreConnection::invalidAnswer(created.line);
        const simpleprotocol::IdMapping &name = created.mappings.first();
        db->setContactSrcId(name.oldContactId.toLongLong(), name.newId);
        db->setEntitySrcId(name.oldDataId.toLongLong(), name.newId);
    }

    link.beginBlock();
    for (const EntityChange &change : std::as_const(changes)) {
        if (change.action == ACTION_DELETED) {
            // The agent takes the deletion of a name row for the deletion of the whole contact,
            // which the cache keeps: the phone keeps its name row instead.
            if (change.type == ENTITY_NAME)
                continue;
            link.sendLine(kDelWord, formatEntityId(change.type, phoneContact, phoneRaw, change.entity));
        } else if (change.type != ENTITY_NAME || change.action != ACTION_ADDED) {
            link.sendLine(kEntWord, encodeEntity(change.type, phoneContact, phoneRaw, change.entity),
                          contact->fullName);
        }
    }
    link.endBlock();
    applyEntityIds(link.readAnswer());
}

void AndroidSendChangesThread::applyEntityIds(const RestoreConnection::Answer &answer)
{
    // A row the phone gave no id would be inserted again by the next change of its contact.
    if (!answer.notTakenBy.isEmpty())
        throw RestoreConnection::notTaken(answer.notTakenBy);
    for (const simpleprotocol::IdMapping &m : answer.mappings)
        db->setEntitySrcId(m.oldDataId.toLongLong(), m.newId);
}

void AndroidSendChangesThread::sendDeletions(RestoreConnection &link)
{
    link.beginBlock();
    for (const Contact &c : std::as_const(contacts)) {
        const QList<Entity> names = c.entities.value(ENTITY_NAME);
        if (!names.isEmpty())
            link.sendLine(kDelWord, formatEntityId(ENTITY_NAME, 0, 0, names.first()));
    }
    // Success only once the whole block has left: the agent's answer is not awaited.
    link.endBlock();
}

void AndroidSendChangesThread::sendGroupChanges(RestoreConnection &link)
{
    link.beginBlock();
    for (const Contact &c : std::as_const(contacts)) {
        qint64 phoneContact = 0;
        qint64 phoneRaw = 0;
        if (!parseEntityId(c.srcId, nullptr, &phoneContact, &phoneRaw, nullptr))
            continue;
        const QList<Entity> memberships = c.entities.value(ENTITY_GROUP);
        // A membership new to the phone replaces the contact's old ones there, as it did in the
        // cache; inserting it alone would leave the phone's old group in place.
        if (memberships.isEmpty() || memberships.first().srcId.isEmpty())
            link.sendLine(QStringLiteral("$ungroup:"), QString::number(phoneContact));
        if (!memberships.isEmpty())
            link.sendLine(kEntWord, encodeEntity(ENTITY_GROUP, phoneContact, phoneRaw, memberships.first()),
                          c.fullName);
    }
    link.endBlock();
    applyEntityIds(link.readAnswer());
}
