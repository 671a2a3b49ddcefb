#include "MainWindowFixture.h"

using namespace mainwintest;

// Phones coming and going, end to end through the simulated iPhone and the fake adb.
class TestMainWindowDevices : public Fixture
{
    Q_OBJECT
private slots:
    void iPhoneComingAndGoing();
    void eventsOfABusyPhoneWait();
    void cancelledReadInKeepsTheWindowAlive();
    void androidComingAndGoing();
    void androidWaitingForDebugging_data();
    void androidWaitingForDebugging();
};

void TestMainWindowDevices::iPhoneComingAndGoing()
{
    window = newWindow();
    ModalAnswerer answerer(QMessageBox::Ok);
    sim.seedStore(kUdid, phoneStore());
    QVERIFY(sim.attach(kUdid, QStringLiteral("Ann's iPhone")));
    QTRY_COMPARE_WITH_TIMEOUT(names(tree()->rootDevice), QStringList{"Ann's iPhone"}, 20000);
    // The tips came first, as rich text in a frameless box titled with the product name.
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.at(0).title, QStringLiteral("Quorvane"));
    QCOMPARE(answerer.seen.at(0).format, Qt::RichText);
    QVERIFY(answerer.seen.at(0).text.contains(QLatin1String("<b>Notes:</b>")));
    QVERIFY(answerer.seen.at(0).flags & Qt::FramelessWindowHint);
    // The node is current and expanded, and the phone's contacts are listed.
    QCOMPARE(currentName(), QStringLiteral("Ann's iPhone"));
    QVERIFY(treeMain()->isExpanded(treeMain()->currentIndex()));
    QCOMPARE(total(), QStringLiteral("Total:1"));
    QCOMPARE(treeContacts()->model()->index(0, 0).data().toString(), QStringLiteral("Ann Lee"));
    QVERIFY(QFileInfo::exists(appDataDir().filePath(QStringLiteral("ios_cache/") + kUdid)));
    // One iPhone: nothing to transfer to another.
    QCOMPARE(actionStates(), QStringList{"1000111111"});

    // A pairing and a phone seen over the network change nothing.
    QVERIFY(sim.command({{"cmd", "pair"}, {"udid", kUdid}}).value("ok").toBool());
    const QByteArray udid = kUdid2.toLatin1();
    idevice_event_t network{IDEVICE_DEVICE_ADD, udid.constData(), CONNECTION_NETWORK};
    iosDeviceEventCallback(&network, window.get());
    const QByteArray plugged = kUdid.toLatin1();
    idevice_event_t gone{IDEVICE_DEVICE_REMOVE, plugged.constData(), CONNECTION_NETWORK};
    QTest::qWait(1500);
    iosDeviceEventCallback(&gone, window.get());
    QTest::qWait(300);
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(names(tree()->rootDevice), QStringList{"Ann's iPhone"});

    QVERIFY(sim.detach(kUdid));
    QTRY_COMPARE_WITH_TIMEOUT(names(tree()->rootDevice), QStringList(), 10000);
    QCOMPARE(answerer.seen.size(), 1);

    // A locked phone: the tips, then the read-in's error, and no node; its unplug changes nothing.
    QVERIFY(sim.attach(kUdid2, QStringLiteral("Locked"), {{"trust", "locked"}}));
    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 3, 20000);
    QCOMPARE(answerer.seen.at(2).icon, QMessageBox::Critical);
    QCOMPARE(names(tree()->rootDevice), QStringList());
    QVERIFY(sim.detach(kUdid2));
    QTest::qWait(500);
    QCOMPARE(names(tree()->rootDevice), QStringList());
    QCOMPARE(answerer.seen.size(), 3);

    // An id that cannot name a file is refused before anything is shown or written.
    QMetaObject::invokeMethod(window.get(), "iosDeviceConnected", Q_ARG(QString, QStringLiteral("../x")));
    QCOMPARE(answerer.seen.size(), 4);
    QCOMPARE(answerer.seen.at(3).icon, QMessageBox::Warning);
    QVERIFY(answerer.seen.at(3).text.contains(QLatin1String("\"../x\"")));
    QVERIFY(!QFileInfo::exists(appDataDir().filePath(QStringLiteral("x"))));
}

void TestMainWindowDevices::eventsOfABusyPhoneWait()
{
    makeDb(appDataDir().filePath(QStringLiteral("android_virtual/other.db")), {"Dee Ray"});
    window = newWindow();
    QStringList devicesDuringTips;
    ModalAnswerer answerer(QMessageBox::Ok);
    answerer.onBox = [&](QMessageBox *box) {
        if (!box->text().contains(QLatin1String("Notes:")))
            return;
        // While the phone's own flow runs, its unplug waits; another phone's goes through.
        QMetaObject::invokeMethod(window.get(), "iosDeviceDisconnected", Qt::QueuedConnection,
                                  Q_ARG(QString, kUdid));
        QMetaObject::invokeMethod(window.get(), "androidDeviceDisconnected", Qt::QueuedConnection,
                                  Q_ARG(QString, QStringLiteral("other.db")));
        QCoreApplication::processEvents();
        devicesDuringTips = names(tree()->rootDevice);
    };
    sim.seedStore(kUdid, phoneStore());
    QVERIFY(sim.attach(kUdid, QStringLiteral("Ann's iPhone")));
    // The queued event's slot runs the whole flow before the wait below looks again.
    QTRY_VERIFY_WITH_TIMEOUT(!answerer.seen.isEmpty(), 20000);
    QCOMPARE(devicesDuringTips, QStringList());
    // The read-in ran to its end (no error box) and then the held unplug removed the new node.
    QCOMPARE(answerer.seen.size(), 1);
    QVERIFY(sim.messages(kUdid).contains(QStringLiteral("SDMessageGetAllRecordsFromDevice")));
    QCOMPARE(names(tree()->rootDevice), QStringList());
}

void TestMainWindowDevices::cancelledReadInKeepsTheWindowAlive()
{
    window = newWindow();
    ModalAnswerer answerer(QMessageBox::Ok);
    // The read-in's dialog is cancelled while the phone holds back its records. The worker does
    // not stop on a cancel: while it still waits, the window must keep running, its dialog up.
    QPointer<QDialog> form;
    bool cancelled = false;
    bool released = false;
    QString statusWhileWaiting;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (!cancelled) {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog || qstrcmp(dialog->metaObject()->className(), "ProgressForm") != 0
                || !sim.messages(kUdid).contains(QStringLiteral("SDMessageGetAllRecordsFromDevice")))
                return;
            form = dialog;
            cancelled = true;
            dialog->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
            return;
        }
        if (released || !form || !form->isVisible())
            return;
        QVERIFY(form->findChild<QPushButton *>(QStringLiteral("btnCancel"))->isHidden());
        statusWhileWaiting = form->findChild<QLabel *>(QStringLiteral("lbStatus"))->text();
        released = true;
        QVERIFY(sim.setSwitches(kUdid, {{"hold_at", QJsonValue()}}));
    });
    watch.start(10);
    sim.seedStore(kUdid, phoneStore());
    QVERIFY(sim.attach(kUdid, QStringLiteral("Ann's iPhone"), holdAt("SDMessageGetAllRecordsFromDevice", 8)));
    QTRY_VERIFY_WITH_TIMEOUT(cancelled && !form, 30000);
    QVERIFY2(released, "the window did not run while the cancelled worker still ran");
    QCOMPARE(statusWhileWaiting, QStringLiteral("Cancelling, please wait..."));
    // The worker ran to its end; the cancelled read-in adds no node.
    QVERIFY(sim.messages(kUdid).contains(QStringLiteral("SDMessageAcknowledgeChangesFromDevice")));
    QCOMPARE(names(tree()->rootDevice), QStringList());
    QCOMPARE(answerer.seen.size(), 1);
}

void TestMainWindowDevices::androidComingAndGoing()
{
    agentPhone();
    window = newWindow();
    ModalAnswerer answerer(QMessageBox::Ok);
    writeFile(adbState->filePath(QStringLiteral("devices")), "PHONE1\tdevice\n");
    QTRY_COMPARE_WITH_TIMEOUT(names(tree()->rootDevice), QStringList{"Pixel 7"}, 30000);
    QCOMPARE(currentName(), QStringLiteral("Pixel 7"));
    QCOMPARE(total(), QStringLiteral("Total:1"));
    QCOMPARE(treeContacts()->model()->index(0, 0).data().toString(), QStringLiteral("Zoë Åström"));
    QVERIFY(QFileInfo::exists(appDataDir().filePath(QStringLiteral("android_cache/PHONE1"))));
    QCOMPARE(answerer.seen.size(), 0);

    writeFile(adbState->filePath(QStringLiteral("devices")), QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(names(tree()->rootDevice), QStringList(), 10000);

    // A serial that would lead the cache file out of the data folder is refused.
    writeFile(adbState->filePath(QStringLiteral("devices")), "../evil\tdevice\n");
    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 1, 10000);
    QCOMPARE(answerer.seen.at(0).icon, QMessageBox::Warning);
    QVERIFY2(answerer.seen.at(0).text.contains(QLatin1String("\"../evil\"")), qPrintable(answerer.seen.at(0).text));
    QCOMPARE(names(tree()->rootDevice), QStringList());
    // Nothing named after the serial anywhere below the home folder, and the phone was not asked.
    QDirIterator it(home->path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        QVERIFY2(it.next().section(QLatin1Char('/'), -1) != QLatin1String("evil"), qPrintable(it.filePath()));
    QFile log(adbState->filePath(QStringLiteral("adb.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(!log.readAll().contains("../evil"));
}

void TestMainWindowDevices::androidWaitingForDebugging_data()
{
    // What `adb devices` lists at each poll, the last listing from then on; the boxes asking to
    // allow USB debugging, and the poll that may show the first of them.
    QTest::addColumn<QByteArray>("listings");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<int>("askedFrom");
    // The phone has not yet allowed this computer: the user is told, once, however many polls
    // see it waiting.
    QTest::newRow("unauthorized")
        << QByteArray("PHONE1\tunauthorized\n--\nPHONE1\tunauthorized\n--\nPHONE1\tunauthorized\n--\n"
                      "PHONE1\tdevice\n")
        << 1 << 1;
    // A phone that allows debugging passes through "offline" when plugged in.
    QTest::newRow("offline for a moment") << QByteArray("PHONE1\toffline\n--\nPHONE1\tdevice\n") << 0 << 0;
    QTest::newRow("offline for long")
        << QByteArray("PHONE1\toffline\n--\nPHONE1\toffline\n--\nPHONE1\toffline\n--\nPHONE1\tdevice\n")
        << 1 << 3;
}

void TestMainWindowDevices::androidWaitingForDebugging()
{
    QFETCH(QByteArray, listings);
    QFETCH(int, boxes);
    QFETCH(int, askedFrom);
    writeFile(adbState->filePath(QStringLiteral("packages.PHONE1")), "com.kelvorn.tallowin\n");
    writeFile(adbState->filePath(QStringLiteral("scenario.json")), R"({"device": "Pixel 7", "contacts": [
        {"id": 100, "entities": [{"kind": 1, "id": 1, "fields": ["", "Ann", "", "Lee", ""]}]}]})");
    // Listed before the first poll, so that no poll reads the file half written.
    writeFile(adbState->filePath(QStringLiteral("devices")), listings);
    window = newWindow();
    ModalAnswerer answerer(QMessageBox::Ok);
    auto polls = [this] {
        QFile log(adbState->filePath(QStringLiteral("adb.log")));
        return log.open(QIODevice::ReadOnly) ? int(log.readAll().count("[\"devices\"]")) : 0;
    };
    QStringList phonesWhenAsked;
    QList<int> pollsWhenAsked;
    answerer.onBox = [&](QMessageBox *) {
        phonesWhenAsked += names(tree()->rootDevice);
        pollsWhenAsked << polls();
    };
    // Allowed: the phone is read in without a further word.
    QTRY_COMPARE_WITH_TIMEOUT(names(tree()->rootDevice), QStringList{"Pixel 7"}, 30000);
    QCOMPARE(total(), QStringLiteral("Total:1"));
    QCOMPARE(answerer.seen.size(), boxes);
    for (const ModalAnswerer::Seen &seen : std::as_const(answerer.seen)) {
        QCOMPARE(seen.icon, QMessageBox::Information);
        QVERIFY2(seen.text.contains(QLatin1String("\"PHONE1\""))
                     && seen.text.contains(QLatin1String("Allow USB debugging")),
                 qPrintable(seen.text));
    }
    QCOMPARE(phonesWhenAsked, QStringList());
    for (int poll : std::as_const(pollsWhenAsked))
        QVERIFY2(poll >= askedFrom, qPrintable(QStringLiteral("asked after poll %1").arg(poll)));
}

int main(int argc, char **argv)
{
    TestMainWindowDevices test;
    return runTests(test, argc, argv, true);
}

#include "TestMainWindowDevices.moc"
