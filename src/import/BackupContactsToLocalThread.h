#pragma once

#include "Contact.h"

#include <QList>
#include <QThread>

class LocalDb;
class ProgressForm;

// Backs a list of contacts up into a local database, merging each by full name, in one
// transaction. A cancel keeps what was merged before it.
class BackupContactsToLocalThread : public QThread
{
    Q_OBJECT
public:
    // db and progress are borrowed and must outlive the thread.
    BackupContactsToLocalThread(const QList<pim::Contact> &contacts, LocalDb *db,
                                ProgressForm *progress, QObject *parent = nullptr);
    ~BackupContactsToLocalThread() override;

protected:
    void run() override;

private:
    QList<pim::Contact> contacts;
    LocalDb *db;
    ProgressForm *progress;
};
