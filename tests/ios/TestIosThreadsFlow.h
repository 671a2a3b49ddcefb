#pragma once

// What the iOS thread tests share: running a worker behind a real progress form as the main
// window does, reading answers off the message boxes, and comparing a phone's record store
// with what its cache database would write.

#include "IOSContactRecords.h"
#include "IOSSyncToPCThread.h"
#include "IPhoneSimulator.h"
#include "LocalDb.h"
#include "ModalAnswerer.h"
#include "PlistJson.h"
#include "ProgressForm.h"

#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <functional>

namespace iosflow {

const QString kEntityKey = QStringLiteral("com.apple.syncservices.RecordEntityName");

struct FlowOutcome
{
    int execResult = -1;
    bool rejected = true;
    QList<ModalAnswerer::Seen> boxes;

    bool succeeded() const { return execResult == QDialog::Accepted && !rejected; }
    // The bare error text inside the error box, or empty when no error box was shown.
    QString error() const
    {
        for (const ModalAnswerer::Seen &box : boxes) {
            if (box.icon != QMessageBox::Critical)
                continue;
            const QString marker = QStringLiteral("Error info:\"");
            const int at = box.text.indexOf(marker);
            if (at < 0 || !box.text.endsWith(QLatin1Char('"')))
                return box.text;
            return box.text.mid(at + marker.size(), box.text.size() - at - marker.size() - 1);
        }
        return QString();
    }
    QString information() const
    {
        for (const ModalAnswerer::Seen &box : boxes) {
            if (box.icon == QMessageBox::Information)
                return box.text;
        }
        return QString();
    }
};

// Presses Cancel once the form shows the given status line.
class Canceller : public QObject
{
public:
    Canceller(ProgressForm &form, const QString &status) : form(form), status(status)
    {
        connect(&timer, &QTimer::timeout, this, &Canceller::poll);
        timer.start(2);
    }
    bool pressed = false;

private:
    void poll()
    {
        auto *label = form.findChild<QLabel *>(QStringLiteral("lbStatus"));
        if (pressed || !form.isVisible() || !label || label->text() != status)
            return;
        pressed = true;
        timer.stop();
        form.findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
    }
    ProgressForm &form;
    QString status;
    QTimer timer;
};

// Runs the thread behind the form as the main window does: start, exec, wait.
inline FlowOutcome runFlow(ProgressForm &form, QThread &thread)
{
    ModalAnswerer answerer(QMessageBox::Ok, &form);
    thread.start(QThread::InheritPriority);
    FlowOutcome outcome;
    outcome.execResult = form.exec();
    thread.wait();
    outcome.rejected = form.rejected;
    outcome.boxes = answerer.seen;
    return outcome;
}

// A phone cache database in a folder of its own.
struct CacheDb
{
    CacheDb()
        : db(dir.filePath(QStringLiteral("phone.db")),
             QSharedPointer<AbsContactCombineRule>(new IOSContactCombineRule))
    {
    }
    QTemporaryDir dir;
    LocalDb db;
};

// Reads the phone into the cache as the main window does when a phone arrives.
inline FlowOutcome readPhone(const QString &udid, LocalDb &db, QString *deviceName = nullptr)
{
    ProgressForm form(QString(), nullptr);
    IOSSyncToPCThread thread(udid, &db, &form);
    const FlowOutcome outcome = runFlow(form, thread);
    if (deviceName)
        *deviceName = thread.deviceName;
    return outcome;
}

// Every contact of the database with all its rows, keyed by contact _id.
inline QMap<qint64, pim::Contact> allContacts(LocalDb &db)
{
    QMap<qint64, pim::Contact> result;
    for (const pim::Contact &listed : db.contacts(0, QString()))
        result.insert(listed._id, db.contact(listed._id));
    return result;
}

// A comparable picture of a database: one line per contact and row, with identifiers.
inline QStringList snapshot(LocalDb &db)
{
    QStringList lines;
    for (const pim::Contact &c : allContacts(db)) {
        lines << QStringLiteral("contact %1 [%2] %3").arg(c._id).arg(c.srcId, c.fullName);
        for (auto t = c.entities.cbegin(); t != c.entities.cend(); ++t) {
            for (const pim::Entity &e : t.value()) {
                QStringList values;
                for (auto v = e.values.cbegin(); v != e.values.cend(); ++v)
                    values << v.key() + QLatin1Char('=') + v.value().toString();
                lines << QStringLiteral("  %1 %2 [%3] %4").arg(t.key()).arg(e._id).arg(e.srcId, values.join(QLatin1Char(',')));
            }
        }
    }
    return lines;
}

// The records that the cache says the phone holds: each contact and each row written by the
// program's own record writers under the identifiers the cache keeps.
inline QJsonObject recordsOfCache(LocalDb &db)
{
    Plist records = Plist::newDict(true);
    for (const pim::Contact &c : allContacts(db)) {
        addIOSContactRecord(records, c);
        for (auto t = c.entities.cbegin(); t != c.entities.cend(); ++t) {
            for (const pim::Entity &e : t.value())
                addIOSEntityRecord(records, c.srcId, t.key(), -e._id, e);
        }
    }
    return plistToJson(records).toObject();
}

inline QString compact(const QJsonValue &value)
{
    return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

// Differences between the phone's store and the cache, one line each; empty when they agree.
inline QStringList storeVersusCache(IPhoneSimulator &sim, const QString &udid, LocalDb &db)
{
    const QJsonObject store = sim.readStore(udid);
    const QJsonObject cache = recordsOfCache(db);
    QStringList diffs;
    for (auto it = cache.constBegin(); it != cache.constEnd(); ++it) {
        if (!store.contains(it.key()))
            diffs << QStringLiteral("missing on the phone: %1 %2").arg(it.key(), compact(it.value()));
        else if (store.value(it.key()) != it.value())
            diffs << QStringLiteral("differs: %1 phone %2 cache %3")
                         .arg(it.key(), compact(store.value(it.key())), compact(it.value()));
    }
    for (auto it = store.constBegin(); it != store.constEnd(); ++it) {
        if (!cache.contains(it.key()))
            diffs << QStringLiteral("only on the phone: %1").arg(it.key());
    }
    return diffs;
}

inline int countOf(const QJsonArray &log, const QString &name)
{
    return int(std::count(log.begin(), log.end(), QJsonValue(name)));
}

inline QJsonObject contactRecord(const QJsonObject &fields)
{
    QJsonObject record = fields;
    record.insert(kEntityKey, QStringLiteral("com.apple.contacts.Contact"));
    record.insert(QStringLiteral("display as company"), QStringLiteral("person"));
    return record;
}

inline QJsonObject subRecord(const QString &entityName, const QString &owner, const QJsonObject &fields)
{
    QJsonObject record = fields;
    record.insert(kEntityKey, entityName);
    record.insert(QStringLiteral("contact"), QJsonArray{owner});
    return record;
}

inline QJsonObject phoneRecord(const QString &owner, const QString &number, const QString &type = QStringLiteral("mobile"))
{
    return subRecord(QStringLiteral("com.apple.contacts.Phone Number"), owner,
                     {{QStringLiteral("value"), number}, {QStringLiteral("type"), type}});
}

} // namespace iosflow
