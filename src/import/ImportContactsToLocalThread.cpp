/*
 * Runs one file import on its own thread. run picks a vCard or CSV reader by format, opens the
 * file and begins a transaction, then reads contacts one at a time and hands each to the local
 * database, which reports whether it merged the contact into an existing one. Progress,
 * cancellation and the final counts go through the progress form. A cancel ends the transaction
 * with false, and any exception in the loop rolls it back.
 */
#include "ImportContactsToLocalThread.h"

#include "CSVImport.h"
#include "ContactFileFormat.h"
#include "LocalDb.h"
#include "Percent.h"
#include "ProgressForm.h"
#include "VCardImport.h"

#include <QSharedPointer>

#include <exception>
#include <stdexcept>

using namespace pim;

ImportContactsToLocalThread::ImportContactsToLocalThread(const QString &path, int format, LocalDb *db,
                                                         ProgressForm *progress, QObject *parent)
    : QThread(parent), path(path), format(format), db(db), progress(progress)
{
}

ImportContactsToLocalThread::~ImportContactsToLocalThread() = default;

void ImportContactsToLocalThread::run()
{
    QSharedPointer<AbsImport> importer;
    if (format == FORMAT_VCARD)
        importer.reset(new VCardImport);
    else if (format == FORMAT_CSV)
        importer.reset(new CSVImport);
    else {
        // An unknown format reports an error with empty text before any file is opened or any
        // transaction begun.
        notifyError(progress, QString());
        return;
    }

    // This try is kept apart from the loop's try: a failure while opening or beginning has no
    // rollback, and the thrown text is shown as it stands.
    try {
        importer->open(path);
        db->beginTransaction();
    } catch (const std::exception &e) {
        notifyError(progress, QString::fromUtf8(e.what()));
        return;
    }

    try {
        const int n = importer->count();
        int imported = 0;
        int merged = 0;
        int i = 0;
        const QString status = tr("IDS_IMPORTING_CONTACTS_TO_DB");
        const QString counter = tr("Contacts:%1/%2");
        while (importer->hasNext()) {
            // The cancel is checked before each read; the transaction is ended with false rather
            // than true.
            if (progress->rejected) {
                importer->close();
                db->endTransaction(false);
                return;
            }
            ++i;
            notifyProgress(progress, status, percentOf(i, n), counter.arg(i).arg(n));
            const Contact contact = importer->next();
            // A contact without a full name is skipped and counted as neither imported nor merged.
            if (contact.fullName.isEmpty())
                continue;
            Contact out;
            bool wasMerged = false;
            db->importContact(contact, out, &wasMerged);
            if (wasMerged)
                ++merged;
            else
                ++imported;
        }
        importer->close();
        // A vCard file whose cards gave not one contact was not read (a format the reader does
        // not know, or damage): that is the reader's "no card" failure, not a success with 0.
        if (format == FORMAT_VCARD && n > 0 && imported == 0 && merged == 0)
            throw std::runtime_error(VCardImport::noCardText().toStdString());
        db->endTransaction(true);
        if (merged == 0)
            notifySucceed(progress, tr("IDS_SUC_IMPORT_%1_CONTACTS_TO_DB").arg(imported));
        else
            notifySucceed(progress, tr("IDS_SUC_IMPORT_%1_CONTACTS_TO_DB_%2_MERGED").arg(imported).arg(merged));
    } catch (...) {
        // Any failure in the loop, including the vCard "no card" case, undoes every contact of
        // this file.
        db->rollbackTransaction();
        notifyCurrentError(progress, QString());
    }
}
