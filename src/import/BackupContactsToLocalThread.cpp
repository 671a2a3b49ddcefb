/*
 * Runs on its own thread and imports each contact into the local database inside a single
 * transaction, reporting progress for every contact through the progress form. The closing message
 * gives how many contacts were added and how many were merged.
 */
#include "BackupContactsToLocalThread.h"

#include "LocalDb.h"
#include "Percent.h"
#include "ProgressForm.h"

#include <exception>

using namespace pim;

BackupContactsToLocalThread::BackupContactsToLocalThread(const QList<Contact> &contacts, LocalDb *db,
                                                         ProgressForm *progress, QObject *parent)
    : QThread(parent), contacts(contacts), db(db), progress(progress)
{
}

BackupContactsToLocalThread::~BackupContactsToLocalThread() = default;

void BackupContactsToLocalThread::run()
{
    try {
        const int n = contacts.size();
        db->beginTransaction();
        int i = 0;
        int merged = 0;
        const QString status = tr("IDS_IMPORTING_CONTACTS_TO_LOCALDB");
        const QString counter = tr("Contacts:%1/%2");
        for (const Contact &contact : std::as_const(contacts)) {
            // A backup stopped half-way is still a backup: what was merged so far is committed.
            if (progress->rejected)
                break;
            ++i;
            // i counts from 1 before reporting, so the third of ten contacts shows "Contacts:3/10"
            // and the last one reports percentOf(n, n).
            notifyProgress(progress, status, percentOf(i, n), counter.arg(i).arg(n));
            Contact out;
            bool wasMerged = false;
            db->importContact(contact, out, &wasMerged);
            if (wasMerged)
                ++merged;
        }
        // The transaction is committed after a cancel as well. At that point i counts only the
        // contacts processed before the cancel, so the success message reports those.
        db->endTransaction(true);
        if (merged > 0)
            notifySucceed(progress, tr("IDS_SUC_IMPORT_%1_TO_LOCALDB_%2_MERGED").arg(i - merged).arg(merged));
        else
            notifySucceed(progress, tr("IDS_SUC_IMPORT_%1_TO_LOCALDB").arg(i));
    } catch (...) {
        // Any exception rolls back the whole transaction, including the contacts merged before it,
        // and reports the current error with no extra text.
        db->rollbackTransaction();
        notifyCurrentError(progress, QString());
    }
}
