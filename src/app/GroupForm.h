#pragma once

#include "WinMovable.h"

#include <QDialog>
#include <QString>

class LocalDb;
class Ui_GroupForm;

// Asks which group the chosen contacts go into: one of the database's groups, a new name, or an
// empty name to take them out of every group. The caller reads groupId and groupName after exec().
class GroupForm : public QDialog
{
    Q_OBJECT
public:
    // db is borrowed for the dialog's lifetime.
    GroupForm(LocalDb *db, QWidget *parent);
    ~GroupForm() override;

    // The chosen group's row id; 0 for a new name or for leaving every group.
    qint64 groupId = 0;
    QString groupName;

public slots:
    void onBtnOKPressed();

private:
    WinMovable mover;
    Ui_GroupForm *ui;
    LocalDb *db;
};
