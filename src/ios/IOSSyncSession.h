#pragma once

#include "Plist.h"

#include <QMap>
#include <QString>

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <libimobiledevice/mobilesync.h>

#include <memory>

class IOSSyncHandler;

struct IOSSyncAnchors
{
    QString dataClass;
    QString deviceAnchor;
    QString computerAnchor;
};

// The anchors every contacts conversation of this program opens with: the contacts data class,
// the device anchor "---" and the present time as the computer's anchor.
IOSSyncAnchors contactSyncAnchors();

// One mobilesync conversation with one iPhone, for one data class. Made, used and destroyed by
// one thread; every failure throws std::runtime_error with an English text carrying the
// library's result code. After an exception the session is only fit for destruction.
class IOSSyncSession
{
public:
    IOSSyncSession(const QString &udid, const IOSSyncAnchors &anchors);
    ~IOSSyncSession();
    IOSSyncSession(const IOSSyncSession &) = delete;
    IOSSyncSession &operator=(const IOSSyncSession &) = delete;

    void connect();
    void ping();
    void startSync(QString &first, QString &second);
    void getAllRecords(IOSSyncHandler &handler);
    // Consumes records: it is freed with the outgoing message. Returns sent id -> assigned id.
    QMap<QString, QString> processChanges(Plist records, bool isLast);
    void clearAllRecords();

    QString deviceName;

private:
    struct DeviceFree { void operator()(idevice_t p) const { idevice_free(p); } };
    struct LockdownFree { void operator()(lockdownd_client_t p) const { lockdownd_client_free(p); } };
    struct MobilesyncFree { void operator()(mobilesync_client_t p) const { mobilesync_client_free(p); } };

    void send(Plist &message, const char *what);
    Plist receive(const char *afterWhat);

    QString udid;
    // Declared so that destruction frees the client, then lockdown, then the device.
    std::unique_ptr<idevice_private, DeviceFree> device;
    std::unique_ptr<lockdownd_client_private, LockdownFree> lockdown;
    std::unique_ptr<mobilesync_client_private, MobilesyncFree> client;
    quint16 port = 0;
    IOSSyncAnchors anchors;
};
