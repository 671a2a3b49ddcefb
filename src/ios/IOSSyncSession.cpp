/*
 * Drives one mobilesync conversation through libimobiledevice, in messages that are arrays whose
 * first element is a text naming the message. connect must run first: it opens the device, makes a
 * lockdown client by handshake, reads the device's name, starts the service and builds the client,
 * then drops lockdown. Each operation (getAllRecords, processChanges, clearAllRecords) opens the
 * data class itself through startSync with the session's anchors, then exchanges its own messages
 * over send and receive. Any library failure or unexpected reply name leaves through fail as a
 * std::runtime_error, so callers catch std::exception.
 */
#include "IOSSyncSession.h"

#include "IOSSyncHandler.h"
#include "QuotedText.h"

#include <QDateTime>

#include <stdexcept>

namespace {

const char kLockdownLabel[] = "doz-iv-adedozi";
const char kServiceName[] = "com.apple.mobilesync";
// Sent as the final element of the process-changes and clear-all messages.
const char kEmptyParameter[] = "___EmptyParameterString___";
const quint64 kSyncVersion = 106;

// Every failure in this file ends here; the text is turned into UTF-8 for the exception's message.
[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toUtf8().toStdString());
}

// The text carries one %1 that becomes the code, so "error:%1." with code -3 reads "error:-3.".
[[noreturn]] void failWithCode(const QString &text, int code)
{
    fail(text.arg(code));
}

// A message is an owning array of non-owning elements; appending hands each element over.
Plist message(std::initializer_list<Plist> elements)
{
    // Appending marks each element's holder as not owning, so only this owning array frees the
    // elements, once, when the message goes.
    Plist array = Plist::newArray(true);
    for (Plist element : elements)
        array.append(element);
    return array;
}

Plist text(const QString &value)
{
    // Not owning: each such text is meant to be appended to a message, which then frees it.
    return Plist::fromString(value, false);
}

// Empty when the reply is not an array or has no first element, so a malformed reply fails every
// name check below.
QString replyName(const Plist &reply)
{
    return reply.arrayItem(0).toString();
}

// Frees the service descriptor on every way out of connect, the throws included.
struct ServiceDescriptorFree
{
    void operator()(lockdownd_service_descriptor_t p) const { lockdownd_service_descriptor_free(p); }
};

} // namespace

IOSSyncAnchors contactSyncAnchors()
{
    return IOSSyncAnchors{QStringLiteral("com.apple.Contacts"), QStringLiteral("---"),
                          QDateTime::currentDateTime().toString(Qt::ISODate)};
}

IOSSyncSession::IOSSyncSession(const QString &udid, const IOSSyncAnchors &anchors)
    : udid(udid), anchors(anchors)
{
}

IOSSyncSession::~IOSSyncSession() = default;

void IOSSyncSession::connect()
{
    idevice_t dev = nullptr;
    const idevice_error_t deviceResult = idevice_new(&dev, udid.toUtf8().constData());
    // Stored before the check so that whatever the call left in dev is freed by the owner even on
    // failure; the lockdown and mobilesync clients follow the same order.
    device.reset(dev);
    if (deviceResult != IDEVICE_E_SUCCESS)
        failWithCode(QStringLiteral("failed to connect to device, error:%1."), deviceResult);

    lockdownd_client_t ld = nullptr;
    const lockdownd_error_t lockdownResult =
        lockdownd_client_new_with_handshake(device.get(), &ld, kLockdownLabel);
    lockdown.reset(ld);
    if (lockdownResult != LOCKDOWN_E_SUCCESS)
        failWithCode(QStringLiteral("failed to create lockdownd client, error:%1."), lockdownResult);

    // A phone that will not tell its values is still usable: the name just stays empty.
    Plist values = Plist::null(true);
    // A null domain and key ask for all values; the result is ignored and values stays null on
    // failure, so isDict is false.
    lockdownd_get_value(lockdown.get(), nullptr, nullptr, values.nodeSlot());
    if (values.isDict())
        deviceName = values.dictItem(QStringLiteral("DeviceName")).toString();

    lockdownd_service_descriptor_t svc = nullptr;
    const lockdownd_error_t serviceResult = lockdownd_start_service(lockdown.get(), kServiceName, &svc);
    std::unique_ptr<lockdownd_service_descriptor, ServiceDescriptorFree> service(svc);
    // A success with no descriptor would otherwise be dereferenced on the next line.
    if (serviceResult != LOCKDOWN_E_SUCCESS || !service)
        failWithCode(QStringLiteral("failed to start com.apple.mobilesync service, error:%1."), serviceResult);
    port = service->port;

    mobilesync_client_t ms = nullptr;
    const mobilesync_error_t clientResult = mobilesync_client_new(device.get(), service.get(), &ms);
    client.reset(ms);
    if (clientResult != MOBILESYNC_E_SUCCESS)
        failWithCode(QStringLiteral("failed to create mobilesync client, error:%1."), clientResult);

    // The lockdown session is not needed once the service runs.
    lockdown.reset();
}

void IOSSyncSession::send(Plist &msg, const char *what)
{
    const mobilesync_error_t result = mobilesync_send(client.get(), msg.node());
    if (result != MOBILESYNC_E_SUCCESS)
        failWithCode(QStringLiteral("failed to send %1, error:%2.").arg(QLatin1String(what), QStringLiteral("%1")),
                     result);
}

Plist IOSSyncSession::receive(const char *afterWhat)
{
    // The library wants an empty slot for every reply.
    Plist reply = Plist::null(true);
    // The reply is owned, so it is freed when its last Plist goes.
    const mobilesync_error_t result = mobilesync_receive(client.get(), reply.nodeSlot());
    if (result != MOBILESYNC_E_SUCCESS)
        failWithCode(QStringLiteral("failed to get response after sent %1, error:%2.")
                         .arg(QLatin1String(afterWhat), QStringLiteral("%1")),
                     result);
    return reply;
}

// Only sends: no reply is read for a ping.
void IOSSyncSession::ping()
{
    Plist msg = message({text(QStringLiteral("DLMessagePing")),
                         text(QStringLiteral("Preparing to get changes for device"))});
    send(msg, "DLMessagePing");
}

void IOSSyncSession::startSync(QString &first, QString &second)
{
    // The anchors come from the session; the final element is the fixed kSyncVersion.
    Plist msg = message({text(QStringLiteral("SDMessageSyncDataClassWithDevice")), text(anchors.dataClass),
                         text(anchors.deviceAnchor), text(anchors.computerAnchor),
                         Plist::fromUInt64(kSyncVersion, false)});
    send(msg, "SDMessageSyncDataClassWithDevice");
    const Plist reply = receive("SDMessageSyncDataClassWithDevice");
    const QString name = replyName(reply);
    // A refusal carries its reason at element 2; any other name, an empty one included, fails
    // without a reason.
    if (name == QLatin1String("SDMessageRefuseToSyncDataClassWithComputer"))
        fail(QStringLiteral("Device refused synchronization. Reason: %1.").arg(quotedText(reply.arrayItem(2).toString())));
    if (name != QLatin1String("SDMessageSyncDataClassWithComputer"))
        fail(QStringLiteral("Device refused synchronization."));
    // Elements 2 and 4 of the accepting reply; every caller in this file discards them.
    first = reply.arrayItem(2).toString();
    second = reply.arrayItem(4).toString();
}

void IOSSyncSession::getAllRecords(IOSSyncHandler &handler)
{
    QString first, second;
    startSync(first, second);

    Plist request = message({text(QStringLiteral("SDMessageGetAllRecordsFromDevice")), text(anchors.dataClass)});
    send(request, "SDMessageGetAllRecordsFromDevice");

    // Only "ready to receive changes" ends the read; the "more to come" flag is not trusted.
    for (;;) {
        // Each iteration's reply is freed at its end, so the records view passed to the handler is
        // valid only during handleRecords, as the handler contract requires.
        const Plist reply = receive("SDMessageGetAllRecordsFromDevice");
        const QString name = replyName(reply);
        if (name == QLatin1String("SDMessageDeviceReadyToReceiveChanges"))
            return;
        if (name != QLatin1String("SDMessageProcessChanges"))
            fail(QStringLiteral("Unhandle message:%1.").arg(quotedText(name)));
        const Plist records = reply.arrayItem(2);
        // A batch whose records are not a dictionary is skipped but still acknowledged.
        if (records.isDict())
            handler.handleRecords(records);
        // Every batch is acknowledged before the phone sends the next one.
        Plist ack = message({text(QStringLiteral("SDMessageAcknowledgeChangesFromDevice")), text(anchors.dataClass)});
        send(ack, "SDMessageAcknowledgeChangesFromDevice");
    }
}

QMap<QString, QString> IOSSyncSession::processChanges(Plist records, bool isLast)
{
    QString first, second;
    startSync(first, second);

    Plist msg = message({text(QStringLiteral("SDMessageProcessChanges")), text(anchors.dataClass)});
    // Ownership of records passes to the message here, so they are freed with it.
    msg.append(records);
    // True tells the phone more batches follow; the contact-sending thread always passes isLast,
    // so each call is a full session.
    Plist more = Plist::fromBool(!isLast, false);
    Plist tail = text(QLatin1String(kEmptyParameter));
    msg.append(more).append(tail);
    send(msg, "SDMessageProcessChanges");

    QMap<QString, QString> remap;
    {
        const Plist reply = receive("SDMessageProcessChanges");
        const QString name = replyName(reply);
        if (name == QLatin1String("SDMessageCancelSession"))
            fail(QStringLiteral("SDMessageCancelSession, reason:%1.").arg(quotedText(reply.arrayItem(2).toString())));
        if (name != QLatin1String("SDMessageRemapRecordIdentifiers"))
            fail(QStringLiteral("Unhandle message:%1.").arg(quotedText(name)));
        const Plist ids = reply.arrayItem(2);
        // toMap gives owning copies; a reply without a dictionary at element 2 yields an empty
        // map, and a non-text assigned value becomes an empty string.
        const QMap<QString, Plist> items = ids.toMap();
        for (auto it = items.cbegin(); it != items.cend(); ++it)
            remap.insert(it.key(), it.value().toString());
    }

    if (isLast) {
        Plist finish = message({text(QStringLiteral("SDMessageFinishSessionOnDevice")), text(anchors.dataClass)});
        send(finish, "SDMessageFinishSessionOnDevice");
        // The phone's farewell carries nothing the program needs.
        Plist farewell = Plist::null(true);
        // The result is ignored, so a failure here does not throw after the remap was received.
        mobilesync_receive(client.get(), farewell.nodeSlot());
    }
    return remap;
}

void IOSSyncSession::clearAllRecords()
{
    QString first, second;
    startSync(first, second);

    Plist msg = message({text(QStringLiteral("SDMessageClearAllRecordsOnDevice")), text(anchors.dataClass),
                         text(QLatin1String(kEmptyParameter))});
    send(msg, "SDMessageClearAllRecordsOnDevice");
    // Only the reply name is checked; nothing more is sent or read after it.
    const Plist reply = receive("SDMessageClearAllRecordsOnDevice");
    const QString name = replyName(reply);
    if (name != QLatin1String("SDMessageDeviceWillClearAllRecords"))
        fail(QStringLiteral("Unhandle message:%1.").arg(quotedText(name)));
}
