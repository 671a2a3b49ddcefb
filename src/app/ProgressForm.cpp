/*
 * Implements the progress dialog's slots, and the reporters that worker threads use to reach those
 * slots by name. Reports are taken only until the dialog starts closing. errorOccurred and succeed
 * set closing before they show their box. onFinish also sets closing and records whether the
 * dialog ended rejected.
 */
#include "ProgressForm.h"

#include "MessageBox.h"
#include "StyleSheet.h"
#include "ui_ProgressForm.h"

#include <exception>

ProgressForm::ProgressForm(const QString &title, QWidget *parent)
    : QDialog(parent), rejected(false), mover(this), ui(new Ui_ProgressForm)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setStyleSheet(loadStyleSheet(QStringLiteral(":res/style.css")));
    connect(this, &QDialog::finished, this, &ProgressForm::onFinish);
    setWindowTitle(title);
}

ProgressForm::~ProgressForm()
{
    delete ui;
}

void ProgressForm::updateProgress(QString status, int curProgress, QString progressText)
{
    if (closing)
        return;
    ui->lbStatus->setText(status);
    ui->progressBar->setValue(curProgress);
    if (progressText.isEmpty())
        progressText = QStringLiteral("Progress:%1%").arg(curProgress);
    ui->lbProgress->setText(progressText);
}

void ProgressForm::errorOccurred(QString err)
{
    if (closing)
        return;
    // Set before the box opens, because the box's event loop would otherwise run reports queued
    // meanwhile, and a queued succeed could accept the dialog beneath the error.
    closing = true;
    errorShown = true;
    showError(err);
    reject();
}

void ProgressForm::succeed(QString tipsStr)
{
    if (closing)
        return;
    closing = true;
    if (!tipsStr.isEmpty())
        showInformation(tipsStr);
    accept();
}

void ProgressForm::onFinish(int result)
{
    closing = true;
    rejected = (result == QDialog::Rejected);
}

bool notifyProgress(QObject *form, const QString &status, int percent, const QString &progressText)
{
    return QMetaObject::invokeMethod(form, "updateProgress", Qt::AutoConnection,
                                     Q_ARG(QString, status), Q_ARG(int, percent),
                                     Q_ARG(QString, progressText));
}

bool notifySucceed(QObject *form, const QString &tipsStr)
{
    return QMetaObject::invokeMethod(form, "succeed", Qt::AutoConnection, Q_ARG(QString, tipsStr));
}

bool notifyError(QObject *form, const QString &err)
{
    return QMetaObject::invokeMethod(form, "errorOccurred", Qt::AutoConnection, Q_ARG(QString, err));
}

bool notifyCurrentError(QObject *form, const QString &unknownText)
{
    // A bare throw rethrows the exception being handled; called outside a handler it ends the
    // program through std::terminate.
    try {
        throw;
    } catch (const std::exception &e) {
        return notifyError(form, QString::fromUtf8(e.what()));
    } catch (...) {
        return notifyError(form, unknownText);
    }
}
