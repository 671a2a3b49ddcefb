#pragma once

#include "Contact.h"

#include <QMap>
#include <QString>

#include <initializer_list>

class QComboBox;
class QGridLayout;
class QLineEdit;
class QToolButton;
class QWidget;

// Pieces shared by the entity-list editors: the header row, the type drop-down with its
// reading rule, the add and remove buttons, and taking a row's widgets off the screen.

// A 16 x 16 icon button without text.
QToolButton *makeIconButton(const QString &iconPath, QWidget *parent);

// Puts the title at (0, 0) and an add button at (0, addColumn); returns the button.
QToolButton *makeListHeader(QGridLayout *grid, const QString &title, int addColumn, QWidget *owner);

// An editable drop-down of the labels in ascending code order, codes as item data, fixed at
// width and its size-hint height. The current item is the first with the type's code (the first
// item when none has it); a non-empty label makes the shown type 0 and is written into the text
// field. Typed text is never added as an item, so it always reads back as a custom label.
QComboBox *makeTypeCombo(const QMap<int, QString> &labels, int type, const QString &label,
                         int width, QWidget *parent);

// The trimmed text matched exactly against the item labels: a match gives its code and an empty
// label, anything else code 0 and the trimmed text.
void readTypeCombo(const QComboBox *combo, int *code, QString *label);

// What a drop-down showed right after it was filled, to tell later whether the user changed it.
struct ComboSnapshot
{
    int index = -1;
    QString text;
};
ComboSnapshot snapshotOf(const QComboBox *combo);
bool isUnchanged(const QComboBox *combo, const ComboSnapshot &snapshot);

// Sets typeKey and labelKey from the drop-down. While it shows what it showed when loaded, each
// key gets the value as stored (a type code stored as empty text stays empty text); a value
// that was not stored (an invalid QVariant), and any key once the drop-down was changed, gets
// what readTypeCombo reads.
void putTypeAndLabel(pim::Entity &built, const QString &typeKey, const QString &labelKey,
                     const QComboBox *combo, const ComboSnapshot &shown, const QVariant &storedType,
                     const QVariant &storedLabel);

// A line edit for a stored value: it holds text of any length (the toolkit's default cuts it at
// 32,767 characters, which would change a value the user never touched).
QLineEdit *makeValueEdit(const QString &placeholder, const QString &text, QWidget *parent);

// Index of the row whose remove button is sender, -1 when none is.
template <typename Row>
int indexOfRemoveButton(const QList<Row> &rows, const QObject *sender)
{
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).btnRemove == sender)
            return i;
    }
    return -1;
}

// Takes the widgets out of the grid at once and destroys them through the event loop: the
// pressed remove button is one of them and its signal is still being delivered.
void discardRowWidgets(QGridLayout *grid, std::initializer_list<QWidget *> widgets);

// The first grid row below every row in use, also below rows that were freed.
int nextFreeGridRow(const QGridLayout *grid);

// Sets key from the loaded entity when the field was left as loaded and the entity had the key
// (a value the user did not touch comes back exactly as stored), else to the edited value.
void keepOrSet(pim::Entity &built, const pim::Entity &loaded, const QString &key, bool unchanged,
               const QVariant &edited);
// The same with the stored value given alone; an invalid QVariant stands for a value not stored.
void keepOrSet(pim::Entity &built, const QString &key, const QVariant &stored, bool unchanged,
               const QVariant &edited);
