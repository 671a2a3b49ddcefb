#pragma once

#include "Contact.h"

#include <QList>
#include <QString>
#include <QThread>

class IOSSyncSession;
class LocalDb;
class ProgressForm;

// Merges contacts into an iPhone's cache database by full name, then sends what the merge
// changed to the phone (contact records first, then their sub-records, 20 contacts a batch) and
// writes back the identifiers the phone assigns. One transaction for the whole run: committed
// only when everything was sent, rolled back on an error or a cancel.
class IOSSyncToDeviceThread : public QThread
{
    Q_OBJECT
public:
    IOSSyncToDeviceThread(const QString &udid, LocalDb *db, const QList<pim::Contact> &contacts,
                          ProgressForm *progress);
    ~IOSSyncToDeviceThread() override;

protected:
    void run() override;

private:
    struct Plan;

    void transfer();
    bool merge(Plan &plan);
    bool sendContactRecords(IOSSyncSession &session, Plan &plan);
    bool sendSubRecords(IOSSyncSession &session, const Plan &plan);

    QString udid;
    LocalDb *db;
    QList<pim::Contact> contacts;
    ProgressForm *progress;
};

// True when one of the events is a birthday (data2 is 3).
bool hasBirthday(const QList<pim::Entity> &events);
