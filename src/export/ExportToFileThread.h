#pragma once

#include "Contact.h"

#include <QList>
#include <QString>
#include <QThread>

class ProgressForm;

// Writes contacts to a vCard, CSV, text or HTML file and reports progress, success or failure
// to the progress form. A failed or cancelled export leaves no partial file, and an earlier file of
// the chosen name (for a page: with its photos) as it was; a failure is reported with the file's
// name and the system's reason. A page goes into a folder of the chosen name; the page of an
// earlier export, chosen inside its folder, stands for that folder.
class ExportToFileThread : public QThread
{
    Q_OBJECT
public:
    // format is a ContactFileFormat code; progress is borrowed and must outlive the thread.
    ExportToFileThread(const QList<pim::Contact> &contacts, int format, const QString &path, ProgressForm *progress,
                       QObject *parent = nullptr);
    ~ExportToFileThread() override;

protected:
    void run() override;

private:
    // The export itself; false when it ended without success (cancel, unknown format). Throws on
    // failure; madeFolder receives the page folder that it created, if any.
    bool writeFile(QString &madeFolder);

    QList<pim::Contact> contacts;
    int format;
    QString path;
    ProgressForm *progress;
};
