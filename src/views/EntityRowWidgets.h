#pragma once

#include "Contact.h"

#include <QList>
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

// The first grid row below every row in use, also below rows that were freed or are held for
// rows that wait.
int nextFreeGridRow(const QGridLayout *grid);

// Rows of a list editor whose widgets are not made yet. A contact may hold thousands of entries,
// and a few dozen widgets per entry would take seconds and hundreds of megabytes to make: the
// first rows of a list are made when loaded, the others when the contact editor scrolls them
// near its visible part. A waiting row holds its grid rows (span of them per list row) at the
// heights of the first row made, so that the editor has its full height from the start.
class DeferredGridRows
{
public:
    // Rows made when loaded, per list.
    static const int madeAtOnce = 32;

    DeferredGridRows(QGridLayout *grid, int span);

    // Called after the widgets of the list row at firstGridRow were put into the grid.
    void made(int firstGridRow);
    // Puts a one-line list row's widgets into the columns of gridRow, from the first on, and
    // counts the row as made.
    void place(int gridRow, std::initializer_list<QWidget *> columns);
    // Whether the list row being loaded at firstGridRow, with rowsBefore rows before it, waits;
    // its grid rows are then held.
    bool defer(int firstGridRow, int rowsBefore);
    // Whether the waiting list row at firstGridRow meets the band from top to bottom (in the
    // editor's coordinates, after its layout).
    bool meets(int firstGridRow, int top, int bottom) const;
    // Lets the grid rows of a waiting list row go, before its widgets are made.
    void release(int firstGridRow);

    // Appends the row at the next free grid rows; its widgets are made at once unless it may
    // wait (a loaded row) and waits.
    template <typename Row, typename Make>
    void append(QList<Row> &rows, Row row, bool mayWait, Make make)
    {
        row.gridRow = nextFreeGridRow(grid);
        const bool waits = mayWait && defer(row.gridRow, int(rows.size()));
        rows.append(row);
        if (!waits)
            make(rows.last());
    }

private:
    QGridLayout *grid;
    int span;
    QList<int> heights;
};

// Makes the widgets of every waiting row that meets the band; true when one was made. The rows
// are chosen first: making one changes the layout, and the places of the others are known only
// after the next layout pass.
template <typename Row, typename Make>
bool makeDueRows(QList<Row> &rows, DeferredGridRows &deferred, int top, int bottom, Make make)
{
    QList<Row *> due;
    for (Row &row : rows) {
        if (!row.btnRemove && deferred.meets(row.gridRow, top, bottom))
            due.append(&row);
    }
    for (Row *row : due) {
        deferred.release(row->gridRow);
        make(*row);
    }
    return !due.isEmpty();
}

// Sets key from the loaded entity when the field was left as loaded and the entity had the key
// (a value the user did not touch comes back exactly as stored), else to the edited value.
void keepOrSet(pim::Entity &built, const pim::Entity &loaded, const QString &key, bool unchanged,
               const QVariant &edited);
// The entity's value under key; an invalid QVariant when it has none.
QVariant storedValue(const pim::Entity &entity, const QString &key);
// Sets key to a stored value; a value not stored leaves the key unset.
void keepStored(pim::Entity &built, const QString &key, const QVariant &stored);
// A row never made, and so never changed, of a list with a type, a label and a value: the
// values as stored.
template <typename Row>
void keepStoredRow(pim::Entity &built, const Row &row, const QString &typeKey,
                   const QString &labelKey, const QString &valueKey)
{
    keepStored(built, typeKey, row.storedType);
    keepStored(built, labelKey, row.storedLabel);
    keepStored(built, valueKey, row.storedValue);
}
// The same as keepOrSet above with the stored value given alone; an invalid QVariant stands for
// a value not stored.
void keepOrSet(pim::Entity &built, const QString &key, const QVariant &stored, bool unchanged,
               const QVariant &edited);
