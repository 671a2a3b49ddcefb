/*
 * Tests the Android WiFi connection dialog against fake phones that listen on local loopback
 * addresses. runDialog opens the dialog and feeds it steps from a zero-delay timer inside the
 * dialog's own event loop, then cancels it if it is still open. A ModalAnswerer that lives
 * alongside the dialog records each message box and answers it. The cases cover layout and texts,
 * which typed addresses are accepted, a refused connection followed by a retry, and a phone that
 * answers with an error text.
 */
#include "AndroidTestSupport.h"
#include "AndroidWIFIForm.h"
#include "AndroidWifiConnector.h"
#include "ModalAnswerer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <functional>
#include <memory>

using namespace androidtest;

namespace {

// Compared whole against the box text, whereas kTimeout is only looked for inside it.
const QString kInputError = "Input Error. Please input the correct WiFi connection info.";
const QString kTimeout = "Connection Timeout.Please make sure you input the WiFi connection info correctly.";

// Runs the dialog; once it shows, each step gets it in turn (typing, pressing), then Cancel is
// pressed unless a step closed it. Message boxes the steps open are answered with OK.
std::unique_ptr<AndroidWifiConnector> runDialog(const QList<std::function<void(AndroidWIFIForm &)>> &steps,
                                                ModalAnswerer &answerer)
{
    // The answerer works from its own 5 ms timer, started when it is constructed, so here it only
    // has to stay alive until the dialog ends.
    Q_UNUSED(answerer);
    AndroidWIFIForm form(nullptr);
    // A zero-delay timer fires only once execConnector has started its event loop, so the steps
    // act on a dialog that is already running; the steps are captured by copy.
    QTimer::singleShot(0, &form, [&form, steps] {
        QTRY_VERIFY(form.isVisible());
        for (const auto &step : steps) {
            // A step may end the dialog, for example through a successful connect, and the steps
            // after it are then skipped.
            if (!form.isVisible())
                return;
            step(form);
        }
        if (form.isVisible())
            QTest::mouseClick(form.findChild<QPushButton *>("btnClose"), Qt::LeftButton);
    });
    // Takes ownership of what execConnector returns; the tests read null as the dialog ending
    // without a connection.
    return std::unique_ptr<AndroidWifiConnector>(form.execConnector());
}

std::function<void(AndroidWIFIForm &)> typeAndConnect(const QString &text)
{
    return [text](AndroidWIFIForm &form) {
        auto edit = form.findChild<QLineEdit *>("txtWifiSocket");
        // Cleared first, so that the typed text replaces whatever an earlier step left in the
        // field.
        edit->clear();
        QTest::keyClicks(edit, text);
        QTest::mouseClick(form.findChild<QPushButton *>("btnConnect"), Qt::LeftButton);
    };
}

} // namespace

class TestAndroidWIFIForm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void looksAsGiven();
    void typedAddresses_data();
    void typedAddresses();
    void refusedAddressThenRetryThenCancel();
    void agentErrorIsShownAsText();

private:
    // Recreated by init before each test, so a phone started in one test gets a directory of its
    // own.
    std::unique_ptr<QTemporaryDir> dir;
    // One phone for the whole table of typed addresses.
    QTemporaryDir phoneDir;
    // Started once by initTestCase and shared by every row of typedAddresses; it answers with the
    // id phone61.
    std::unique_ptr<WifiPhone> phone;
};

void TestAndroidWIFIForm::initTestCase()
{
    phone = std::make_unique<WifiPhone>("127.0.0.61", phoneDir.path(), QStringList{"--id", "phone61"});
}

void TestAndroidWIFIForm::init()
{
    dir = std::make_unique<QTemporaryDir>();
}

void TestAndroidWIFIForm::looksAsGiven()
{
    AndroidWIFIForm form(nullptr);
    QCOMPARE(form.objectName(), QStringLiteral("AndroidWIFIForm"));
    QCOMPARE(form.size(), QSize(404, 226));
    QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(form.styleSheet().endsWith(
        " #lbTipsDownloadWifiConnection { font-size:9px; color:#767B7C; margin:0 10px;}"));
    QCOMPARE(form.findChild<QPushButton *>("btnConnect")->text(), QStringLiteral("Connect"));
    QCOMPARE(form.findChild<QPushButton *>("btnClose")->text(), QStringLiteral("Cancel"));
    QCOMPARE(form.findChild<QLabel *>("label_2")->text(), QStringLiteral("Connect Android via WiFi"));
    QVERIFY(form.findChild<QLabel *>("label")->text().startsWith("Run Tallowin on Android phone"));
    QVERIFY(form.findChild<QLabel *>("lbTipsDownloadWifiConnection")->openExternalLinks());
}

void TestAndroidWIFIForm::typedAddresses_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("valid") << "127.0.0.61" << true;
    QTest::newRow("spaces around") << "  127.0.0.61 \t" << true;
    QTest::newRow("leading zeros") << "127.000.000.061" << true;
    QTest::newRow("with port") << "127.0.0.61:48888" << false;
    QTest::newRow("host name") << "phone.local" << false;
    QTest::newRow("five groups") << "127.0.0.61.1" << false;
    QTest::newRow("three groups") << "127.0.61" << false;
    QTest::newRow("out of range") << "999.999.999.999" << false;
    QTest::newRow("256") << "127.0.0.256" << false;
    // Four digits in one group are refused even though their value, 61, lies in range.
    QTest::newRow("four digits") << "127.0.0.0061" << false;
    QTest::newRow("empty") << "" << false;
}

void TestAndroidWIFIForm::typedAddresses()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    // The log is read before the run so that, for a refused address, the comparison at the end
    // shows that nothing reached the phone.
    const QByteArray phoneLog = readFile(phoneDir.filePath("phone.log"));
    ModalAnswerer answerer(QMessageBox::Ok);
    QElapsedTimer clock;
    clock.start();
    auto connector = runDialog({typeAndConnect(typed)}, answerer);
    if (accepted) {
        QVERIFY(connector);
        QCOMPARE(connector->phoneId, QStringLiteral("phone61"));
        QCOMPARE(connector->phoneAddress, QStringLiteral("127.0.0.61"));
        QCOMPARE(answerer.seen.size(), 0);
        return;
    }
    // Refused at once with the input warning; nothing reached the phone.
    QVERIFY(!connector);
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().text, kInputError);
    QCOMPARE(answerer.seen.first().icon, QMessageBox::Warning);
    // Under 5 s shows that the refusal came from the input check and not from a network wait.
    QVERIFY2(clock.elapsed() < 5000, QByteArray::number(clock.elapsed()));
    QCOMPARE(readFile(phoneDir.filePath("phone.log")), phoneLog);
}

void TestAndroidWIFIForm::refusedAddressThenRetryThenCancel()
{
    // Nothing listens there: the connection is refused, which reads as a time-out at once.
    ModalAnswerer answerer(QMessageBox::Ok);
    QString textAfterFailure;
    QElapsedTimer clock;
    clock.start();
    // The second step runs only after the first click has returned, so it sees the form after the
    // first failure and then tries the same address again.
    auto connector = runDialog({typeAndConnect("127.0.0.78"),
                                [&textAfterFailure](AndroidWIFIForm &form) {
                                    QVERIFY(form.isVisible());
                                    textAfterFailure = form.findChild<QLineEdit *>("txtWifiSocket")->text();
                                    QTest::mouseClick(form.findChild<QPushButton *>("btnConnect"), Qt::LeftButton);
                                }},
                               answerer);
    QVERIFY(!connector);
    // Two refused attempts must both finish quickly, well under 15 s.
    QVERIFY2(clock.elapsed() < 15000, QByteArray::number(clock.elapsed()));
    QCOMPARE(textAfterFailure, QStringLiteral("127.0.0.78"));
    QCOMPARE(answerer.seen.size(), 2);
    for (const ModalAnswerer::Seen &seen : answerer.seen) {
        QVERIFY2(seen.text.contains(kTimeout), qPrintable(seen.text));
        QCOMPARE(seen.icon, QMessageBox::Critical);
    }
}

void TestAndroidWIFIForm::agentErrorIsShownAsText()
{
    // Contains markup, an ampersand and non-ASCII letters, so the text shows up unchanged only
    // when it is neither rendered as rich text nor mangled in encoding.
    const QString reason = QString::fromUtf8("<b>Tallowin</b> läuft nicht & wartet");
    WifiPhone phone("127.0.0.62", dir->path(),
                    {"--answer", "$error:" + QString::fromLatin1(reason.toUtf8().toBase64())});
    ModalAnswerer answerer(QMessageBox::Ok);
    auto connector = runDialog({typeAndConnect("127.0.0.62")}, answerer);
    QVERIFY(!connector);
    QCOMPARE(answerer.seen.size(), 1);
    QVERIFY2(answerer.seen.first().text.contains(reason), qPrintable(answerer.seen.first().text));
    QCOMPARE(answerer.seen.first().format, Qt::PlainText);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTranslator catalogue;
    // Installed only when the resource loads; otherwise the dialog shows its source texts.
    if (catalogue.load(QStringLiteral(":/en.qm")))
        app.installTranslator(&catalogue);
    TestAndroidWIFIForm test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestAndroidWIFIForm.moc"
