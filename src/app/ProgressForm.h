#pragma once

#include "WinMovable.h"

#include <QDialog>
#include <QString>

#include <atomic>

class Ui_ProgressForm;

// The modal, frameless dialog behind which every long operation runs on a worker thread. The
// worker never touches it directly: it reports through notifyProgress, notifySucceed and
// notifyError, and reads `rejected` between its units of work to learn of a cancel.
class ProgressForm : public QDialog
{
    Q_OBJECT
public:
    explicit ProgressForm(const QString &title, QWidget *parent = nullptr);
    ~ProgressForm() override;

    // Set by the GUI thread when the dialog ends: true after any reject (Cancel, Escape, an
    // error report). Worker threads read it without a lock.
    std::atomic<bool> rejected;
    // Whether the dialog ended on an error report, whose box the user has seen. A rejected
    // dialog that did not was cancelled (Cancel, Escape), which shows nothing of its own.
    bool endedOnError() const { return errorShown; }

private slots:
    // Reached by name from the reporters below; the names and parameter types are binding.
    void updateProgress(QString status, int curProgress, QString progressText);
    void errorOccurred(QString err);
    void succeed(QString tipsStr);
    void onFinish(int result);

private:
    WinMovable mover;
    Ui_ProgressForm *ui;
    // The dialog has been closed or is closing: later reports are dropped, so that a report
    // the worker queued after a cancel neither shows a box nor closes the dialog a second time.
    bool closing = false;
    bool errorShown = false;
};

// Reporters for worker threads: each queues one call of the form's slot into the GUI thread
// (or calls it directly from the GUI thread) and returns at once. The result of the underlying
// QMetaObject::invokeMethod is returned; callers may ignore it.
bool notifyProgress(QObject *form, const QString &status, int percent, const QString &progressText);
bool notifySucceed(QObject *form, const QString &tipsStr);
bool notifyError(QObject *form, const QString &err);
// The last stop of a worker: called inside a catch (...) block, reports the exception being
// handled, its own text when it is a std::exception and unknownText for anything else.
bool notifyCurrentError(QObject *form, const QString &unknownText);
