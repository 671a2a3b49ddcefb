/*
 * Runs ProgressForm through the sequence the main window uses: a worker thread reports with
 * notifyProgress, notifySucceed and notifyError while the GUI thread sits in the form's exec(). A
 * success without text accepts the dialog silently, and a success with text shows an information
 * box first. An error shows the standard error box, then rejects and sets endedOnError. Cancelling
 * by button or Escape sets the form's rejected flag, which the worker here polls, and any report
 * sent after that must be dropped.
 */
#include "ModalAnswerer.h"
#include "ProgressForm.h"

#include <AppSettings.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTranslator>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

namespace {

// Runs one flow as the main window does: form, worker, start, exec, wait.
struct FlowResult
{
    int execResult = -1;
    // Copy of form.rejected, taken only after the worker thread has finished.
    bool rejected = false;
};

// The worker starts before exec(), so its reports arrive while the dialog's event loop runs.
// Waiting on the thread after exec() returns means every call the worker makes has finished before
// rejected is read. The unique_ptr then deletes the finished thread object.
FlowResult runFlow(ProgressForm &form, const std::function<void()> &work)
{
    std::unique_ptr<QThread> worker(QThread::create(work));
    worker->start(QThread::InheritPriority);
    FlowResult r;
    r.execResult = form.exec();
    worker->wait();
    r.rejected = form.rejected;
    return r;
}

QString labelText(ProgressForm &form, const char *name)
{
    auto *label = form.findChild<QLabel *>(QLatin1String(name));
    // Answers "<missing>" when no label has that object name, so a renamed label fails the
    // comparison with a readable value instead of crashing.
    return label ? label->text() : QStringLiteral("<missing>");
}

} // namespace

class TestProgressForm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void formLooksRight();
    void progressShown_data();
    void progressShown();
    void succeedWithText();
    void errorReportShowsBoxThenRejects();
    void cancelStopsWorkerAndDropsLateReports_data();
    void cancelStopsWorkerAndDropsLateReports();

private:
    QTranslator translator;
};

void TestProgressForm::initTestCase()
{
    // Button captions such as "Cancel" are compared in English.
    QVERIFY(translator.load(QStringLiteral(":/en.qm")));
    QCoreApplication::installTranslator(&translator);
}

void TestProgressForm::cleanupTestCase()
{
    QCoreApplication::removeTranslator(&translator);
}

void TestProgressForm::formLooksRight()
{
    ProgressForm form(QStringLiteral("Loading"), nullptr);
    QCOMPARE(form.objectName(), QStringLiteral("ProgressForm"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Loading"));
    QVERIFY(form.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(form.windowFlags().testFlag(Qt::Dialog));
    // The style sheet selects on the object name checked above, so renaming the form would drop
    // its styling.
    QVERIFY(form.styleSheet().contains(QLatin1String("#ProgressForm")));
    QCOMPARE(form.size(), QSize(350, 122));
    // rejected starts out false; only a cancel sets it.
    QVERIFY(!form.rejected);
    auto *cancel = form.findChild<QPushButton *>(QStringLiteral("btnCancel"));
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
}

// An empty progress text makes the form build its own "Progress:" label with the percentage, for
// example 37 giving "Progress:37%"; a given text replaces it entirely.
void TestProgressForm::progressShown_data()
{
    QTest::addColumn<QString>("progressText");
    QTest::addColumn<QString>("shown");
    QTest::newRow("percentage only") << QString() << QStringLiteral("Progress:37%");
    QTest::newRow("own text") << QStringLiteral("Contacts:3/8") << QStringLiteral("Contacts:3/8");
}

void TestProgressForm::progressShown()
{
    QFETCH(QString, progressText);
    QFETCH(QString, shown);
    ModalAnswerer answerer(QMessageBox::Ok);
    ProgressForm form(QString(), nullptr);
    // The lambda copies progressText so the worker thread has its own string.
    const FlowResult r = runFlow(form, [&form, progressText] {
        notifyProgress(&form, QStringLiteral("Reading contacts"), 37, progressText);
        // An empty success text accepts the dialog.
        notifySucceed(&form, QString());
    });
    QCOMPARE(r.execResult, int(QDialog::Accepted));
    QVERIFY(!r.rejected);
    QCOMPARE(labelText(form, "lbStatus"), QStringLiteral("Reading contacts"));
    QCOMPARE(labelText(form, "lbProgress"), shown);
    // The bar takes the reported percentage as its value.
    QCOMPARE(form.findChild<QProgressBar *>(QStringLiteral("progressBar"))->value(), 37);
    QVERIFY(answerer.seen.isEmpty()); // an empty success text shows no box
}

void TestProgressForm::succeedWithText()
{
    ProgressForm form(QString(), nullptr);
    // Created with the form, so each record also notes whether the form was visible when the box
    // appeared.
    ModalAnswerer answerer(QMessageBox::Ok, &form);
    const FlowResult r = runFlow(form, [&form] {
        notifySucceed(&form, QStringLiteral("Successfully imported 5 contacts."));
    });
    QCOMPARE(r.execResult, int(QDialog::Accepted));
    QVERIFY(!r.rejected);
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().icon, QMessageBox::Information);
    QCOMPARE(answerer.seen.first().text, QStringLiteral("Successfully imported 5 contacts."));
    // The success box appears while the dialog is still shown, before it accepts.
    QVERIFY(answerer.seen.first().parentFormVisible);
}

void TestProgressForm::errorReportShowsBoxThenRejects()
{
    ProgressForm form(QString(), nullptr);
    ModalAnswerer answerer(QMessageBox::Ok, &form);
    const FlowResult r = runFlow(form, [&form] {
        notifyProgress(&form, QStringLiteral("Sending"), 50, QString());
        // The detail contains markup; the box must show it literally inside the standard error
        // wrapper.
        notifyError(&form, QStringLiteral("<b>phone</b> went away"));
    });
    QCOMPARE(r.execResult, int(QDialog::Rejected));
    QVERIFY(r.rejected);
    QCOMPARE(answerer.seen.size(), 1);
    const ModalAnswerer::Seen &box = answerer.seen.first();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.format, Qt::PlainText);
    QVERIFY(box.text.startsWith(QLatin1String("An Error Occurred. Please contact " CONTACTS_SUPPORT_EMAIL)));
    QVERIFY(box.text.endsWith(QLatin1String("Error info:\"<b>phone</b> went away\"")));
    // The box came first; the dialog was still open under it.
    QVERIFY(box.parentFormVisible);
    // endedOnError lets the caller tell an error apart from a cancel.
    QVERIFY(form.endedOnError());
}

void TestProgressForm::cancelStopsWorkerAndDropsLateReports_data()
{
    QTest::addColumn<bool>("useEscape");
    QTest::newRow("cancel button") << false;
    QTest::newRow("escape key") << true;
}

void TestProgressForm::cancelStopsWorkerAndDropsLateReports()
{
    QFETCH(bool, useEscape);
    ProgressForm form(QString(), nullptr);
    ModalAnswerer answerer(QMessageBox::Ok, &form);
    // Written by the worker thread and read on the GUI thread after wait(), hence atomic.
    std::atomic<bool> workerSawCancel{false};

    // Cancel as soon as the first progress report is on screen.
    QTimer canceller;
    // Runs on the GUI thread, with the form as context object. It acts only once the form is
    // visible and shows the first report, and then stops itself, so at most one cancel is sent.
    connect(&canceller, &QTimer::timeout, &form, [&] {
        if (!form.isVisible() || labelText(form, "lbStatus") != QLatin1String("Working"))
            return;
        canceller.stop();
        if (useEscape) {
            QTest::keyClick(&form, Qt::Key_Escape);
        } else {
            form.findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
        }
    });
    canceller.start(5);

    // The worker waits until the GUI thread sets rejected, then sends one report of each kind
    // after the dialog has closed.
    const FlowResult r = runFlow(form, [&form, &workerSawCancel] {
        notifyProgress(&form, QStringLiteral("Working"), 10, QString());
        while (!form.rejected)
            QThread::msleep(2);
        workerSawCancel = true;
        // A worker that does not poll in time may still report after the dialog closed.
        notifyProgress(&form, QStringLiteral("Late"), 90, QString());
        notifySucceed(&form, QStringLiteral("late success"));
        notifyError(&form, QStringLiteral("late error"));
    });
    QCOMPARE(r.execResult, int(QDialog::Rejected));
    QVERIFY(r.rejected);
    // The worker left its polling loop, so it saw the cancel.
    QVERIFY(workerSawCancel);

    // The flow may run another event loop while the form still exists (a box, a re-read):
    // the late reports, all queued by now, must neither show a box nor change the dialog.
    QCoreApplication::processEvents();
    QVERIFY(answerer.seen.isEmpty());
    QVERIFY(!form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Rejected));
    QVERIFY(form.rejected);
    // The flow can tell the cancel from a failure: the late error was not shown.
    QVERIFY(!form.endedOnError());
    // The status still shows the first report, so the late "Late" progress was dropped.
    QCOMPARE(labelText(form, "lbStatus"), QStringLiteral("Working"));
}

// Creates the application object the dialog needs and runs each private slot in turn.
QTEST_MAIN(TestProgressForm)
#include "TestProgressForm.moc"
