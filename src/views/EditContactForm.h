#pragma once

#include "Contact.h"
#include "WinMovable.h"

#include <QDialog>
#include <QList>

#include <functional>

class AbsContactCombineRule;
class LocalDb;
class Ui_EditContactForm;

// The modal dialog in which one contact is edited or a new one typed in. Apply checks the name
// (and, for a new contact, that no contact of that name exists), then runs the apply hook;
// getChanges lists what the edit added, updated and deleted. Reads no database but for that
// name check and writes none itself. GUI thread only.
class EditContactForm : public QDialog
{
    Q_OBJECT
public:
    // contact: the stored contact, or an empty one for a new contact; db: only for a new
    // contact, borrowed for the duplicate-name check.
    EditContactForm(const pim::Contact *contact, LocalDb *db, QWidget *parent = nullptr);
    ~EditContactForm() override;

    // The changes from stored to what the editor holds, judged by the rule's keys. Valid inside
    // the apply hook, and after exec() returned Accepted while the dialog exists.
    QList<pim::EntityChange> getChanges(AbsContactCombineRule *rule, const pim::Contact &stored);
    // Runs on Apply once the entries passed their checks; the dialog closes only when it returns.
    // When it throws a std::exception, its text is shown and the dialog stays open with every
    // entry, so that the user can apply again or cancel.
    void setApply(std::function<void()> hook);

protected slots:
    void onBtnSavePressed();
    void onBtnCancelPressed();

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    Ui_EditContactForm *ui;
    LocalDb *db;
    std::function<void()> apply;
    WinMovable mover;
};
