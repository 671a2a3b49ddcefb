/*
 * Runs the frameless edit dialog around a ContactEditor and turns its contents into changes. Save
 * requires a first or last name, refuses a full name the database already finds, runs the optional
 * apply hook and only then accepts; an exception from the hook keeps the dialog open. getChanges
 * builds each part's entity, lays it over the stored entity with the same id, and compares the
 * result as stored text. It yields additions for id 0, updates for real differences, and deletions
 * for shown stored entities that did not come back.
 */
#include "EditContactForm.h"

#include "AddrEntitiesEditor.h"
#include "ContactCombineRule.h"
#include "DateEntitiesEditor.h"
#include "EntityLabels.h"
#include "GenericEntitiesEditor.h"
#include "IMEntitiesEditor.h"
#include "LocalDb.h"
#include "MessageBox.h"
#include "StyleSheet.h"
#include "ui_EditContactForm.h"

#include <QDebug>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSet>

#include <exception>

using namespace pim;

namespace {

// Compared as stored text: the store writes an absent value as empty text and a number as its
// digits, so "absent" against "" or 2 against "2" is no change a user made.
bool sameStoredText(const Entity &a, const Entity &b, const QStringList &keys)
{
    // Only the listed keys are compared; a key outside the list never counts as a difference.
    for (const QString &key : keys) {
        if (valueText(a.values.value(key)) != valueText(b.values.value(key)))
            return false;
    }
    return true;
}

// The stored entity with the editor's values over it: an update keeps what the editor has no
// field for (phonetic names, a nickname's label, an address's neighbourhood, ...).
Entity overStored(const Entity &stored, const Entity &edited)
{
    // The merged entity takes id and srcId from the edited one; its values are the stored ones
    // with every edited value written over them.
    Entity merged = edited;
    merged.values = stored.values;
    for (auto it = edited.values.cbegin(); it != edited.values.cend(); ++it)
        merged.values.insert(it.key(), it.value());
    return merged;
}

// Linear search by id; the returned pointer points into the list and is only valid while that list
// lives.
const Entity *findById(const QList<Entity> &list, qint64 id)
{
    for (const Entity &e : list) {
        if (e._id == id)
            return &e;
    }
    return nullptr;
}

QByteArray local8(const QString &s)
{
    return s.toLocal8Bit();
}

} // namespace

EditContactForm::EditContactForm(const Contact *contact, LocalDb *db, QWidget *parent)
    : QDialog(parent), ui(new Ui_EditContactForm), db(db), mover(this)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setStyleSheet(loadStyleSheet(QStringLiteral(":res/style.css")));
    connect(ui->btnSave, &QPushButton::pressed, this, &EditContactForm::onBtnSavePressed);
    connect(ui->btnCancel, &QPushButton::pressed, this, &EditContactForm::onBtnCancelPressed);
    // With no contact the editor stays empty and the title is left as the form defines it.
    if (contact) {
        ui->wdEditContact->setContact(contact);
        // An empty full name is taken as a new contact for the title.
        setWindowTitle(contact->fullName.isEmpty()
                           ? tr("IDS_NEW_CONTACT")
                           : tr("IDS_EDIT_CONTACT_%1").arg(contact->fullName));
    }
    // Plain text, so a name containing markup is shown literally.
    ui->lbTitle->setTextFormat(Qt::PlainText);
    ui->lbTitle->setText(windowTitle());
}

EditContactForm::~EditContactForm()
{
    delete ui;
}

void EditContactForm::keyPressEvent(QKeyEvent *e)
{
    // Escape would close the dialog and lose the entries; the keypad Enter would apply them.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Enter)
        return;
    QDialog::keyPressEvent(e);
}

void EditContactForm::onBtnSavePressed()
{
    ContactEditor *editor = ui->wdEditContact;
    // Both names are trimmed first, so names made only of spaces count as missing.
    if (editor->name.txtFirstName->text().trimmed().isEmpty()
        && editor->name.txtLastName->text().trimmed().isEmpty()) {
        showWarning(tr("IDS_ENTER_FIRSTNAME_OR_LASTNAME"));
        return;
    }
    try {
        if (db) {
            const QString fullName = formatFullName(editor->nameEntity());
            // Any nonzero result means a contact with this full name already exists, and saving
            // stops.
            if (db->findContactByName(fullName) != 0) {
                showWarning(tr("IDS_CONTACT_NAME_%1_EXIST").arg(fullName));
                return;
            }
        }
        // The hook runs before accept, so an exception from it leaves the dialog and its entries
        // open.
        if (apply)
            apply();
    } catch (const std::exception &e) {
        // The entries stay, so the user can try again or cancel.
        showError(QString::fromUtf8(e.what()));
        return;
    }
    accept();
}

void EditContactForm::setApply(std::function<void()> hook)
{
    apply = std::move(hook);
}

void EditContactForm::onBtnCancelPressed()
{
    // Cancel discards only after the user agrees; otherwise the dialog stays.
    if (askYesNo(tr("IDS_CANCEL_EDIT_CONTACT_WILL_LOST_CHANGES_CONTINUE")))
        reject();
}

QList<EntityChange> EditContactForm::getChanges(AbsContactCombineRule *rule, const Contact &stored)
{
    const ContactEditor *editor = ui->wdEditContact;
    QList<EntityChange> changes;
    QSet<qint64> seen;

    // The name is always compared with the first stored name on its five part keys; with no stored
    // name it is added even when empty.
    const Entity name = editor->nameEntity();
    const QList<Entity> storedNames = stored.entities.value(ENTITY_NAME);
    if (!storedNames.isEmpty()) {
        const QStringList nameKeys{QStringLiteral("data5"), QStringLiteral("data2"),
                                   QStringLiteral("data4"), QStringLiteral("data3"),
                                   QStringLiteral("data6")};
        const Entity merged = overStored(storedNames.first(), name);
        if (!sameStoredText(merged, storedNames.first(), nameKeys)) {
            changes.append(EntityChange(ENTITY_NAME, ACTION_UPDATED, merged));
            qDebug("action=ACTION_UPDATED, type=pim::ENTITY_NAME, fullName=%s",
                   local8(formatFullName(name)).constData());
        }
    } else {
        changes.append(EntityChange(ENTITY_NAME, ACTION_ADDED, name));
        qDebug("action=ACTION_ADDED, type=pim::ENTITY_NAME, fullName=%s",
               local8(formatFullName(name)).constData());
    }

    QMap<int, QList<Entity>> edited;
    // The photo goes in only while holdsPhoto is true; otherwise it never enters seen, and the
    // first stored photo is deleted below.
    if (editor->holdsPhoto())
        edited[ENTITY_PHOTO].append(editor->photoEntity());
    edited[ENTITY_NICKNAME].append(editor->nicknameEntity());
    edited[ENTITY_ORGANIZATION].append(editor->organizationEntity());
    edited[ENTITY_NOTE].append(editor->noteEntity());
    const QString t = QStringLiteral("data2"), l = QStringLiteral("data3"), v = QStringLiteral("data1");
    edited[ENTITY_PHONE] = editor->phoneEditor->entities(t, l, v);
    edited[ENTITY_EMAIL] = editor->emailEditor->entities(t, l, v);
    edited[ENTITY_EVENT] = editor->dateEditor->entities(t, l, v);
    edited[ENTITY_IM] = editor->imEditor->entities();
    edited[ENTITY_RELATION] = editor->relationEditor->entities(t, l, v);
    edited[ENTITY_POSTAL] = editor->addressEditor->entities();
    edited[ENTITY_WEBSITE] = editor->websiteEditor->entities(t, l, v);

    // QMap iterates in ascending type order, so the changes come grouped by type.
    for (auto it = edited.cbegin(); it != edited.cend(); ++it) {
        const int type = it.key();
        const QStringList required = rule->requiredKeys(type);
        const QStringList compare = rule->compareKeys(type);
        const QList<Entity> storedOfType = stored.entities.value(type);
        for (const Entity &entity : it.value()) {
            // Only an entity with a nonzero id is looked up among the stored entities of its type.
            const Entity *original = entity._id != 0 ? findById(storedOfType, entity._id) : nullptr;
            // An entity that was stored empty and comes back unchanged is kept as it is; only one
            // the user emptied (or added empty) is dropped, and so deleted below.
            const bool keptAsStored =
                original && sameStoredText(overStored(*original, entity), *original, compare);
            if (isEntityEmpty(entity, required) && !keptAsStored) {
                qDebug("EditContactForm::getChanges, Empty Entity: type=%d, _id=%d, srcId=%s", type,
                       int(entity._id), local8(entity.srcId).constData());
                continue;
            }
            // seen collects the ids that came back, so the deletion pass below skips them.
            seen.insert(entity._id);
            if (entity._id == 0) {
                changes.append(EntityChange(type, ACTION_ADDED, entity));
                qDebug("action=ACTION_ADDED, type=%d", type);
                continue;
            }
            // A nonzero id not found among the stored entities of this type produces no change.
            if (!original)
                continue;
            const Entity merged = overStored(*original, entity);
            // An update is recorded only when a compared key differs as stored text.
            if (sameStoredText(merged, *original, compare))
                continue;
            changes.append(EntityChange(type, ACTION_UPDATED, merged));
            qDebug("action=ACTION_UPDATED, type=%d {", type);
            for (const QString &key : compare) {
                qDebug("%s(cur)=%s", local8(key).constData(),
                       local8(valueText(merged.values.value(key))).constData());
                qDebug("%s(src)=%s", local8(key).constData(),
                       local8(valueText(original->values.value(key))).constData());
            }
            qDebug("}");
        }
    }

    // Deletions: only what the editor showed, that is every entity of the list types and the
    // first photo, nickname, organisation and note; the rest comes out of the edit unchanged.
    for (auto it = stored.entities.cbegin(); it != stored.entities.cend(); ++it) {
        const int type = it.key();
        // Names are handled above, and groups and types outside the range from photo to website
        // are never edited here, so none of them is deleted.
        if (type == ENTITY_NAME || type == ENTITY_GROUP || type < ENTITY_PHOTO || type > ENTITY_WEBSITE)
            continue;
        const bool single = type == ENTITY_PHOTO || type == ENTITY_NICKNAME
            || type == ENTITY_ORGANIZATION || type == ENTITY_NOTE;
        // Single kinds consider only their first entity, the one setContact loaded; later ones
        // stay untouched.
        const QList<Entity> shown = single ? it.value().mid(0, 1) : it.value();
        for (const Entity &entity : shown) {
            if (seen.contains(entity._id))
                continue;
            changes.append(EntityChange(type, ACTION_DELETED, entity));
            qDebug("action=ACTION_DELETED, type=%d, _id=%d, srcId=%s", type, int(entity._id),
                   local8(entity.srcId).constData());
        }
    }
    return changes;
}
