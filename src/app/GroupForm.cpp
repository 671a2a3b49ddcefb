/*
 * Fills the combo box with the database's groups and, on OK, turns its text into a group id and a
 * group name for the caller.
 */
#include "GroupForm.h"

#include "LocalDb.h"
#include "MessageBox.h"
#include "StyleSheet.h"
#include "ui_GroupForm.h"

#include <QCompleter>
#include <QLineEdit>

#include <exception>

GroupForm::GroupForm(LocalDb *db, QWidget *parent)
    : QDialog(parent), mover(this), ui(new Ui_GroupForm), db(db)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setStyleSheet(loadStyleSheet(QStringLiteral(":res/style.css")));
    connect(ui->btnOK, &QPushButton::pressed, this, &GroupForm::onBtnOKPressed);
    // If the groups cannot be read, the error is shown and the dialog still opens with whatever
    // groups were added, so a new name can still be typed.
    try {
        const QList<pim::Group> groups = db->groups();
        for (const pim::Group &group : groups)
            ui->cbGroups->addItem(group.name, QVariant::fromValue<qint64>(group._id));
    } catch (const std::exception &e) {
        showError(QString::fromUtf8(e.what()));
    }
    if (ui->cbGroups->count() > 0)
        ui->cbGroups->setCurrentIndex(0);
    // A name in other letter case is a new group here: the combo must not complete it into the
    // existing one.
    if (QCompleter *completer = ui->cbGroups->completer())
        completer->setCaseSensitivity(Qt::CaseSensitive);
}

GroupForm::~GroupForm()
{
    delete ui;
}

void GroupForm::onBtnOKPressed()
{
    groupName = ui->cbGroups->lineEdit()->text().trimmed();
    // The typed name is matched case-sensitively against the listed groups; a name with no match
    // keeps groupId at 0 and counts as a new group.
    if (!groupName.isEmpty()) {
        groupId = 0;
        for (int i = 0; i < ui->cbGroups->count(); ++i) {
            if (ui->cbGroups->itemText(i) == groupName) {
                groupId = ui->cbGroups->itemData(i).toLongLong();
                break;
            }
        }
        accept();
        return;
    }
    // An empty name means taking the contacts out of every group and needs a confirmation;
    // answering no leaves the dialog open.
    if (askYesNo(tr("IDS_CONFIRM_UNGROUP_CONTACTS"))) {
        groupId = 0;
        groupName.clear();
        accept();
    }
}
