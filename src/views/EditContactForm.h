#pragma once

#include "Contact.h"
#include "WinMovable.h"

#include <QDialog>
#include <QList>

class AbsContactCombineRule;
class LocalDb;
class Ui_EditContactForm;

// The modal dialog in which one contact is edited or a new one typed in. Apply checks the name
// (and, for a new contact, that no contact of that name exists); after it was accepted,
// getChanges lists what the edit added, updated and deleted. Reads no database but for that
// name check and writes none. GUI thread only.
class EditContactForm : public QDialog
{
    Q_OBJECT
public:
    // contact: the stored contact, or an empty one for a new contact; db: only for a new
    // contact, borrowed for the duplicate-name check.
    EditContactForm(const pim::Contact *contact, LocalDb *db, QWidget *parent = nullptr);
    ~EditContactForm() override;

    // The changes from stored to what the editor holds, judged by the rule's keys. Valid after
    // exec() returned Accepted, while the dialog exists.
    QList<pim::EntityChange> getChanges(AbsContactCombineRule *rule, const pim::Contact &stored);

protected slots:
    void onBtnSavePressed();
    void onBtnCancelPressed();

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    Ui_EditContactForm *ui;
    LocalDb *db;
    WinMovable mover;
};
