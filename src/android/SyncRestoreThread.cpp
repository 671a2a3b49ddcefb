/*
 * Reads an Android phone's contacts into the cache database on a worker thread. run reaches the
 * agent through the database's connector, opens the socket and begins the transaction. receive
 * then reads line commands and hands each $batch: to receiveBatch, which stores contacts and their
 * rows and asks for the next block when it sees $end:. A $bye: commits and reports success; a
 * cancel, or any exception once the transaction has begun, rolls it back. receive resets
 * contactRows, total and count at its start, and both readers share them.
 */
#include "SyncRestoreThread.h"

#include "AndroidContactsDb.h"
#include "AndroidEntityCodec.h"
#include "EntityLabels.h"
#include "Percent.h"
#include "ProgressForm.h"
#include "QuotedText.h"
#include "SimpleProtocol.h"

#include <QDebug>
#include <QTcpSocket>

#include <memory>
#include <stdexcept>

namespace {

const char *const kLowestAgentVersion = "3.0.3";

// The text after the command word, whose presence the caller has already checked; for "$count:12"
// and "$count:" it gives "12".
QString rest(const QString &line, QLatin1String word)
{
    return line.mid(word.size());
}

} // namespace

SyncRestoreThread::SyncRestoreThread(AndroidContactsDb *db, int port, ProgressForm *form)
    : QThread(nullptr), db(db), port(port), form(form),
      idleLimitMsecs(simpleprotocol::kAgentIdleLimitMsecs)
{
}

SyncRestoreThread::~SyncRestoreThread() = default;

void SyncRestoreThread::setIdleLimit(int msecs)
{
    idleLimitMsecs = msecs;
}

// A cancel is the progress form having been rejected; every loop below polls it between reads.
bool SyncRestoreThread::cancelled() const
{
    return form->rejected;
}

QString SyncRestoreThread::readCommand(QTcpSocket *socket)
{
    // Gives the protocol reader this run's idle limit and the same cancel check that run uses.
    return simpleprotocol::readCommand(socket, idleLimitMsecs, [this] { return cancelled(); });
}

void SyncRestoreThread::run()
{
    // Made here: a socket belongs to the thread that created it, and only run uses it.
    std::unique_ptr<QTcpSocket> socket;
    const simpleprotocol::CancelCheck isCancelled = [this] { return cancelled(); };
    const PAndroidConnector connector = db->connector();
    // Every step of reaching the phone (adb runs of up to half a minute, pauses, the connection)
    // ends at once on a cancel.
    ConnectorCancelScope cancelScope(*connector, isCancelled);
    // Nothing is stored until beginTransaction succeeds, so a failure here reports an error
    // without a rollback and a cancel ends the run without a report.
    try {
        notifyProgress(form, tr("IDS_SYNC_CHECK_APK"), 0, QString());
        connector->prepareAgent();
        // A cancel seen between steps returns before the transaction begins, so there is nothing
        // to undo.
        if (cancelled())
            return;
        notifyProgress(form, tr("IDS_SYNC_START_SERVICE"), 0, QString());
        const QString host = connector->startBackup(port);
        socket = std::make_unique<QTcpSocket>();
        simpleprotocol::connectToAgent(*socket, host, port, isCancelled);
        if (cancelled())
            return;
        notifyProgress(form, tr("IDS_SYNC_BACKING"), 0, QString());
        db->beginTransaction();
    } catch (const simpleprotocol::Cancelled &) {
        // The user closed the dialog before anything was stored.
        return;
    } catch (...) {
        notifyCurrentError(form, tr("IDS_SYNC_UNKNOWN_ERROR"));
        return;
    }

    // From here a transaction is open, and every way out except $bye: rolls it back.
    try {
        receive(socket.get());
    } catch (const simpleprotocol::Cancelled &) {
        qDebug("Sync from Android, User canceled.");
        // A cancel rolls back but is not reported as an error.
        db->rollbackTransaction();
    } catch (...) {
        db->rollbackTransaction();
        // Every failure, an agent too old included, shows only the generic error text, not the
        // exception's message.
        notifyCurrentError(form, tr("IDS_SYNC_UNKNOWN_ERROR"));
    }
}

void SyncRestoreThread::receive(QTcpSocket *socket)
{
    // Reset on every read-in, so nothing from an earlier run of this thread carries over.
    total = 0;
    count = 0;
    contactRows.clear();
    const QLatin1String deviceWord("$device:"), versionWord("$version:"), countWord("$count:"),
        batchWord("$batch:"), byeWord("$bye:");
    // Lines with none of these words are skipped; the loop ends only through $bye: or an
    // exception.
    while (!cancelled()) {
        const QString line = readCommand(socket);
        if (line.startsWith(deviceWord)) {
            deviceName = decodeBase64Text(rest(line, deviceWord));
        } else if (line.startsWith(versionWord)) {
            // A version of 1 or less is refused, and so is text that does not parse, since toInt
            // then gives 0.
            if (rest(line, versionWord).toInt() <= 1) {
                throw std::runtime_error(tr("IDS_DAEMON_APK_OLDER_THAN_%1")
                                             .arg(QLatin1String(kLowestAgentVersion))
                                             .toStdString());
            }
        } else if (line.startsWith(countWord)) {
            // The expected number of contacts, used only for the progress; it stays 0 if the agent
            // never sends it.
            total = rest(line, countWord).toInt();
        } else if (line.startsWith(batchWord)) {
            receiveBatch(socket);
        } else if (line.startsWith(byeWord)) {
            // Commits everything received before it closes the link and reports success.
            db->endTransaction(true);
            socket->disconnectFromHost();
            notifySucceed(form, QString());
            return;
        }
    }
    // Reached only when the loop ends on a cancel; run rolls back when it catches this.
    throw simpleprotocol::Cancelled();
}

void SyncRestoreThread::receiveBatch(QTcpSocket *socket)
{
    const QLatin1String endWord("$end:"), entWord("$ent:");
    while (!cancelled()) {
        const QString line = readCommand(socket);
        // $end: closes one block; the reply asks the agent for the next one, and control goes back
        // to receive, which expects $batch: or $bye:.
        if (line.startsWith(endWord)) {
            // Asks the agent for the next block.
            simpleprotocol::sendCommand(socket, QStringLiteral("$batch:"), QString(), true);
            return;
        }
        if (!line.startsWith(entWord))
            continue;
        // fields[0] is the entity id, which carries the kind and the phone's contact id; split
        // always yields at least one field, even for empty text.
        const QStringList fields = rest(line, entWord).split(QLatin1Char(','));
        int kind = 0;
        qint64 phoneContactId = 0;
        if (!parseEntityId(fields.at(0), &kind, &phoneContactId, nullptr, nullptr))
            throw std::runtime_error(quotedText(QStringLiteral("Invalid:%1").arg(line)).toStdString());
        pim::Entity entity(0, fields.at(0));
        decodeEntity(fields, kind, entity);
        // A name row creates the local contact first, so the rows that follow, in this block or a
        // later one, can be filed under its new row id.
        if (kind == pim::ENTITY_NAME) {
            pim::Contact contact(0, fields.at(0), pim::formatFullName(entity));
            db->insertContact(contact);
            contactRows.insert(phoneContactId, contact._id);
            ++count;
            notifyProgress(form, tr("IDS_RECEIVING_CONTACTS_FROM_ANDROID"), percentOf(count, total),
                           tr("Contacts: %1/%2").arg(count).arg(total));
        } else if (kind == pim::ENTITY_GROUP) {
            // A group row names its group in data2, and data1 is replaced by what
            // findOrCreateGroup gives for that name; an empty name leaves data1 as received.
            const QString group = entity.values.value(QStringLiteral("data2")).toString();
            if (!group.isEmpty())
                entity.values.insert(QStringLiteral("data1"), db->findOrCreateGroup(group));
        }
        // A row whose contact's name has not yet arrived in this read-in is filed under contact 0.
        db->insertEntity(contactRows.value(phoneContactId, 0), kind, entity);
    }
    throw simpleprotocol::Cancelled();
}
