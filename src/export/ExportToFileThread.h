#pragma once

#include "Contact.h"

#include <QList>
#include <QString>
#include <QThread>

class ProgressForm;

// Writes contacts to a vCard, CSV, text or HTML file and reports progress, success or failure
// to the progress form. A failed or cancelled export leaves no partial file.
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
    QList<pim::Contact> contacts;
    int format;
    QString path;
    ProgressForm *progress;
};
