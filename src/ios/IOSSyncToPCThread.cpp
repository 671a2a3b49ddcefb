/*
 * Reads a phone's contacts on the worker thread: recreates the cache database, connects, then
 * feeds every record batch to a contact handler inside one transaction. Each stage catches its own
 * std::exception, reports it through the progress form and stops; only a complete read commits and
 * reports success.
 */
#include "IOSSyncToPCThread.h"

#include "IOSSyncContactHandler.h"
#include "IOSSyncSession.h"
#include "LocalDb.h"
#include "ProgressForm.h"

#include <exception>
#include <memory>

IOSSyncToPCThread::IOSSyncToPCThread(const QString &udid, LocalDb *db, ProgressForm *progress)
    : db(db), udid(udid), progress(progress)
{
}

IOSSyncToPCThread::~IOSSyncToPCThread() = default;

void IOSSyncToPCThread::run()
{
    try {
        notifyProgress(progress, tr("IDS_RECEIVING_CONTACTS_FROM_IOS"), 99, QString());

        std::unique_ptr<IOSSyncContactHandler> handler;
        try {
            db->create();
            handler = std::make_unique<IOSSyncContactHandler>(db);
        } catch (const std::exception &e) {
            notifyError(progress, QStringLiteral("Create db file failed:") + QString::fromUtf8(e.what()));
            return;
        }

        // Destroyed at every return below, which frees the client, lockdown and device in that
        // order.
        IOSSyncSession session(udid, contactSyncAnchors());
        try {
            session.connect();
            deviceName = session.deviceName;
        } catch (const std::exception &e) {
            notifyError(progress, QStringLiteral("Protocol error:") + QString::fromUtf8(e.what()));
            return;
        }

        try {
            db->beginTransaction();
            // The handler writes each batch as it arrives, and its database failures pass through
            // here, so a throw mid-read rolls back every earlier batch as well.
            session.getAllRecords(*handler);
            db->endTransaction(true);
        } catch (const std::exception &e) {
            db->rollbackTransaction();
            notifyError(progress, QString::fromUtf8(e.what()));
            return;
        }
        notifySucceed(progress, QString());
    } catch (...) {
        // Only the reports themselves are left to fail here (out of memory).
        notifyCurrentError(progress, QStringLiteral("Unknown error"));
    }
}
