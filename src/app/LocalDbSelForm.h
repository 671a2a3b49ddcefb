#pragma once

#include "WinMovable.h"

#include <QDialog>
#include <QString>

class Ui_LocalDbSelForm;

// Asks which local database a backup or import goes into: one of the database files of the
// data folder, or a new name typed by the user.
class LocalDbSelForm : public QDialog
{
    Q_OBJECT
public:
    LocalDbSelForm(QWidget *parent, const QString &defaultName);
    ~LocalDbSelForm() override;

    // Runs the dialog; the chosen file name with ".db", or empty when it was cancelled.
    QString selectDbName();

protected slots:
    void onBtnOkPress();

private:
    WinMovable mover;
    QString dbName;
    Ui_LocalDbSelForm *ui;
};
