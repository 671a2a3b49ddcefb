#pragma once

#include <QString>
#include <QThread>

class LocalDb;
class ProgressForm;

// Imports one vCard or CSV file into a local database in one transaction, merging contacts by
// full name, and reports progress, success or failure to the progress form.
class ImportContactsToLocalThread : public QThread
{
    Q_OBJECT
public:
    // db and progress are borrowed and must outlive the thread.
    ImportContactsToLocalThread(const QString &path, int format, LocalDb *db, ProgressForm *progress,
                                QObject *parent = nullptr);
    ~ImportContactsToLocalThread() override;

protected:
    void run() override;

private:
    QString path;
    int format;
    LocalDb *db;
    ProgressForm *progress;
};
