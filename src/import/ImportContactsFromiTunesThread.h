#pragma once

#include "Contact.h"
#include "Sqlite3DB.h"

#include <QDir>
#include <QList>
#include <QString>
#include <QThread>

class LocalDb;
class ProgressForm;

// Imports the address book of one iTunes backup folder into a local database: first every person
// is read into memory, then all are merged by full name in one transaction. The backup's files
// are only read, never changed.
class ImportContactsFromiTunesThread : public QThread
{
    Q_OBJECT
public:
    // db and progress are borrowed and must outlive the thread.
    ImportContactsFromiTunesThread(const QDir &backupDir, LocalDb *db, ProgressForm *progress,
                                   QObject *parent = nullptr);
    ~ImportContactsFromiTunesThread() override;

    // Finds and opens the backup's two databases read-only. Throws std::runtime_error with the
    // user's text when the address book is missing, is not a readable database, or either
    // database holds a view (or virtual table) where a table belongs or a table whose column the
    // database computes; a missing images database is not an error.
    void openBackup();
    // Reads every person of the opened address book, reporting progress (0 to 50 %) by where
    // its rowid lies, without counting the persons first. Returns false when the user
    // cancelled, also in the middle of a statement. Throws when a statement fails.
    bool readContacts(QList<pim::Contact> &contacts);
    void readAddressEntries(qint64 parentId, pim::Entity &postal);
    void readImEntries(qint64 parentId, pim::Entity &im);

    // A backup date (seconds counted from 2001-01-01 00:00:00 UTC) as the local ISO text under
    // which an event's date is stored; empty when it falls outside the years 1 to 9999.
    static QString backupDateText(qint64 seconds);

protected:
    void run() override;

private:
    bool cancelled() const;
    pim::Contact readPerson(const Sqlite3Cursor &person);
    QByteArray readPhoto(qint64 personId);
    // The components of a postal or instant-messaging value with their key texts.
    Sqlite3Cursor queryEntries(qint64 parentId);

    QDir backupDir;
    LocalDb *db;
    ProgressForm *progress;
    Sqlite3DB addressBookDb;
    Sqlite3DB imagesDb;
    QString addressBookPath;
    QString imagesPath;
};
