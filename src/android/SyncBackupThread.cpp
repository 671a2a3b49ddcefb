/*
 * Sends a list of contacts to an Android phone inside one cache transaction. Each contact is first
 * merged into the local cache, which reports the rows it wrote. If anything was written, a
 * RestoreConnection carries two passes in blocks. The first sends the name rows of newly created
 * contacts, to learn the phone ids of those contacts. The second sends every other written row
 * under those phone ids. New ids from the answers are stored in the cache, and the transaction is
 * committed only when the phone took every row; a cancel or any failure rolls it back.
 */
#include "SyncBackupThread.h"

#include "AndroidContactsDb.h"
#include "AndroidEntityCodec.h"
#include "Percent.h"
#include "ProgressForm.h"
#include "RestoreConnection.h"

#include <algorithm>

using namespace pim;

namespace {

// One block covers up to this many contacts, with a single answer awaited per block.
const int kBlockContacts = 20;

using EntitiesByType = QMap<int, QList<Entity>>;

} // namespace

SyncBackupThread::SyncBackupThread(const QList<Contact> &contacts, AndroidContactsDb *db, int port,
                                   ProgressForm *form)
    : QThread(nullptr), contacts(contacts), db(db), port(port), form(form),
      idleLimitMsecs(simpleprotocol::kAgentIdleLimitMsecs)
{
}

SyncBackupThread::~SyncBackupThread() = default;

void SyncBackupThread::setIdleLimit(int msecs)
{
    idleLimitMsecs = msecs;
}

bool SyncBackupThread::cancelled() const
{
    // Read between contacts and blocks, and handed to RestoreConnection, so its waits end too.
    return form->rejected;
}

void SyncBackupThread::run()
{
    try {
        // A failure here ends the run before any transfer, reported with the exception's own text.
        db->beginTransaction();
    } catch (const std::exception &e) {
        notifyError(form, QString::fromUtf8(e.what()));
        return;
    }
    try {
        // transfer commits by itself. Cancelled is no std::exception, so it rolls back without an
        // error report; anything else rolls back and is reported.
        transfer();
    } catch (const simpleprotocol::Cancelled &) {
        // What the phone already stored stays there; the cache forgets the whole run.
        db->rollbackTransaction();
    } catch (...) {
        db->rollbackTransaction();
        notifyCurrentError(form, tr("IDS_SEND_UNKNOWN_ERROR"));
    }
}

void SyncBackupThread::transfer()
{
    // Every piece of state is reset, so a repeated run starts from nothing.
    nameIds.clear();
    fullNames.clear();
    written.clear();
    newContacts.clear();
    notTaken.clear();
    notTakenSeen.clear();
    const int total = contacts.size();
    int count = 0;
    int merged = 0;
    for (const Contact &contact : std::as_const(contacts)) {
        if (cancelled())
            throw simpleprotocol::Cancelled();
        ++count;
        notifyProgress(form, tr("IDS_MERGING_CONTACTS"), percentOf(count, total, 33, 0),
                       tr("Contacts:%1/%2").arg(count).arg(total));
        Contact stored;
        bool wasMerged = false;
        const EntitiesByType rows = db->importContact(contact, stored, &wasMerged);
        if (wasMerged)
            ++merged;
        const QList<Entity> names = stored.entities.value(ENTITY_NAME);
        // A contact with no written rows or no stored name is counted but nothing of it is sent.
        if (rows.isEmpty() || names.isEmpty())
            continue;
        // Keyed by cache contact id. For a contact new to the phone this is replaced in sendNames
        // by the id the phone gives its name.
        nameIds.insert(stored._id, names.first().srcId);
        fullNames.insert(stored._id, stored.fullName);
        // Two contacts of the list with one name merge into one stored contact: the rows that
        // both merges wrote must reach the phone, not only the last merge's.
        LocalDb::addWritten(written[stored._id], rows);
        if (!rows.value(ENTITY_NAME).isEmpty()) {
            // A name is created on the phone once, whatever number of merges wrote it.
            auto pos = std::find_if(newContacts.begin(), newContacts.end(),
                                    [&](const Contact &c) { return c._id == stored._id; });
            if (pos != newContacts.end())
                *pos = stored;
            else
                newContacts.append(stored);
        }
    }

    // With nothing written, no connection is made and the transaction is committed at once.
    if (!newContacts.isEmpty() || !written.isEmpty()) {
        if (cancelled())
            throw simpleprotocol::Cancelled();
        RestoreConnection link(idleLimitMsecs, [this] { return cancelled(); });
        connectToAgent(link);
        sendNames(link);
        sendEntities(link);
        // As a transfer to an iPhone does: the rest went, but the run is no success, and the
        // cache keeps nothing of it (it would claim rows the phone does not have).
        if (!notTaken.isEmpty())
            throw RestoreConnection::notTaken(notTaken);
    }

    db->endTransaction(true);
    // The success text counts merged contacts apart: for example, 10 contacts with 3 merges report
    // 7 and 3.
    if (merged == 0) {
        notifySucceed(form, tr("IDS_SUC_TRANSFER_%1_CONTACTS_TO_ANDROID").arg(count));
    } else {
        notifySucceed(form, tr("IDS_SUC_TRANSFER_%1_CONTACTS_TO_ANDROID_%2_MERGED")
                                .arg(count - merged)
                                .arg(merged));
    }
}

void SyncBackupThread::connectToAgent(RestoreConnection &link)
{
    notifyProgress(form, tr("IDS_SYNC_START_SERVICE"), 0, QString());
    link.open(*db->connector(), port);
}

void SyncBackupThread::sendNames(RestoreConnection &link)
{
    const int n = newContacts.size();
    int i = 0;
    while (i < n) {
        if (cancelled())
            throw simpleprotocol::Cancelled();
        link.beginBlock();
        for (const int end = std::min(n, i + kBlockContacts); i < end; ++i) {
            const Contact &c = newContacts.at(i);
            const QList<Entity> names = c.entities.value(ENTITY_NAME);
            if (!names.isEmpty())
                link.sendLine(QStringLiteral("$ent:"), encodeEntity(ENTITY_NAME, c._id, c._id, names.first()),
                              c.fullName);
        }
        link.endBlock();
        for (const simpleprotocol::IdMapping &m : takeAnswer(link)) {
            const qint64 contactId = m.oldContactId.toLongLong();
            db->setContactSrcId(contactId, m.newId);
            // Updated so that sendEntities sends this contact's other rows under the phone's new
            // id.
            nameIds.insert(contactId, m.newId);
            db->setEntitySrcId(m.oldDataId.toLongLong(), m.newId);
        }
        notifyProgress(form, tr("IDS_SEND_CHANGES_TO_ANDROID"), percentOf(i, n, 33, 33), QString());
    }
}

void SyncBackupThread::sendEntities(RestoreConnection &link)
{
    const int m = written.size();
    int k = 0;
    auto it = written.cbegin();
    while (k < m) {
        if (cancelled())
            throw simpleprotocol::Cancelled();
        link.beginBlock();
        // k and it advance together even for a skipped contact, so the iterator stays on the k-th
        // contact of written, in key order.
        for (const int end = std::min(m, k + kBlockContacts); k < end; ++k, ++it) {
            qint64 phoneContact = 0;
            qint64 phoneRaw = 0;
            // A contact the phone gave no id keeps its rows in the cache only.
            if (!parseEntityId(nameIds.value(it.key()), nullptr, &phoneContact, &phoneRaw, nullptr))
                continue;
            for (auto rows = it.value().cbegin(); rows != it.value().cend(); ++rows) {
                // Name rows were sent by sendNames or are already on the phone.
                if (rows.key() == ENTITY_NAME)
                    continue;
                for (const Entity &e : rows.value())
                    link.sendLine(QStringLiteral("$ent:"), encodeEntity(rows.key(), phoneContact, phoneRaw, e),
                                  fullNames.value(it.key()));
            }
        }
        link.endBlock();
        // Only the data row's id is updated here, because contact ids were settled by the names.
        for (const simpleprotocol::IdMapping &mapping : takeAnswer(link))
            db->setEntitySrcId(mapping.oldDataId.toLongLong(), mapping.newId);
        notifyProgress(form, tr("IDS_SEND_CHANGES_TO_ANDROID"), percentOf(k, m, 33, 67), QString());
    }
}

QList<simpleprotocol::IdMapping> SyncBackupThread::takeAnswer(RestoreConnection &link)
{
    const RestoreConnection::Answer answer = link.readAnswer();
    // Names are collected across all blocks, each once. The mappings are still applied, although
    // the run later throws and rolls back the cache when any row was not taken.
    for (const QString &name : answer.notTakenBy) {
        if (!notTakenSeen.contains(name)) {
            notTakenSeen.insert(name);
            notTaken.append(name);
        }
    }
    return answer.mappings;
}
