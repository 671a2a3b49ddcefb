/*
 * Shows phone-like entities as rows of type drop-down, value field and remove button in a
 * one-column-span grid. Loaded rows go through DeferredGridRows, so rows past the first batch get
 * widgets only when makeRowsIn finds them in the visible band. entities rebuilds each row: a row
 * never made returns its stored values, and a made row returns stored values for what still shows
 * as loaded and edited values for the rest.
 */
#include "GenericEntitiesEditor.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QToolButton>

using namespace pim;

GenericEntitiesEditor::GenericEntitiesEditor(const QString &title, const QString &placeholder,
                                             const QMap<int, QString> &typeLabels, int defaultType,
                                             QWidget *parent)
    : QWidget(parent), placeholder(placeholder), typeLabels(typeLabels), defaultType(defaultType),
      grid(new QGridLayout(this)), deferred(grid, 1)
{
    // Column 2 is the column where each row's remove button goes.
    QToolButton *btnAdd = makeListHeader(grid, title, 2, this);
    connect(btnAdd, &QToolButton::pressed, this, &GenericEntitiesEditor::add);
}

GenericEntitiesEditor::~GenericEntitiesEditor() = default;

void GenericEntitiesEditor::addRow(qint64 _id, const QString &srcId, int type, const QString &label,
                                   const QString &value)
{
    // Every given value, including an empty text, counts as stored, so an untouched row reads back
    // with all three keys set.
    _EntityRow row(_id, srcId);
    row.storedType = type;
    row.storedLabel = label;
    row.storedValue = value;
    appendRow(row, true);
}

void GenericEntitiesEditor::addRow(const Entity &stored, const QString &typeKey,
                                   const QString &labelKey, const QString &valueKey)
{
    _EntityRow row(stored._id, stored.srcId);
    // Keys the entity lacks give invalid values, so they stay absent while the row is left alone.
    row.storedType = storedValue(stored, typeKey);
    row.storedLabel = storedValue(stored, labelKey);
    row.storedValue = storedValue(stored, valueKey);
    appendRow(row, true);
}

void GenericEntitiesEditor::appendRow(_EntityRow row, bool mayWait)
{
    deferred.append(rows, row, mayWait, [this](_EntityRow &made) { makeWidgets(made); });
}

void GenericEntitiesEditor::makeWidgets(_EntityRow &row)
{
    // An invalid stored type reads as code 0 and a missing label as empty text.
    row.cbType = makeTypeCombo(typeLabels, row.storedType.toInt(), row.storedLabel.toString(), 100, this);
    row.txtValue = makeValueEdit(placeholder, row.storedValue.toString(), this);
    row.btnRemove = makeIconButton(QStringLiteral(":res/remove.png"), this);
    connect(row.btnRemove, &QToolButton::pressed, this, &GenericEntitiesEditor::remove);
    // Snapshots are taken right after filling, before the user can type.
    row.shownValue = row.txtValue->text();
    row.shownType = snapshotOf(row.cbType);
    deferred.place(row.gridRow, {row.cbType, row.txtValue, row.btnRemove});
}

bool GenericEntitiesEditor::makeRowsIn(int top, int bottom)
{
    return makeDueRows(rows, deferred, top, bottom, [this](_EntityRow &row) { makeWidgets(row); });
}

QList<Entity> GenericEntitiesEditor::entities(const QString &typeKey, const QString &labelKey,
                                              const QString &valueKey) const
{
    QList<Entity> result;
    for (const _EntityRow &row : rows) {
        Entity entity(row._id, row.srcId);
        // No remove button means the widgets were never made.
        if (!row.btnRemove) {
            keepStoredRow(entity, row, typeKey, labelKey, valueKey);
        } else {
            putTypeAndLabel(entity, typeKey, labelKey, row.cbType, row.shownType, row.storedType,
                            row.storedLabel);
            const QString value = row.txtValue->text();
            // The untrimmed text is compared with what was shown, but the trimmed text is stored.
            // If "555 " is left alone it comes back as "555 "; if it is edited to " 556 " it
            // becomes "556".
            keepOrSet(entity, valueKey, row.storedValue, value == row.shownValue, value.trimmed());
        }
        result.append(entity);
    }
    return result;
}

void GenericEntitiesEditor::add()
{
    // Id 0 and an empty source id mark an entity that is not stored yet.
    _EntityRow row(0, QString(""));
    row.storedType = defaultType;
    // An empty QString is still a valid QVariant, so an untouched new row reads back as empty
    // texts rather than absent keys.
    row.storedLabel = QString();
    row.storedValue = QString();
    // A row added by the user never waits; it is made at once.
    appendRow(row, false);
}

void GenericEntitiesEditor::remove()
{
    const int i = indexOfRemoveButton(rows, sender());
    if (i < 0)
        return;
    const _EntityRow &row = rows.at(i);
    // The widgets are discarded before removeAt, because removeAt invalidates the row reference.
    discardRowWidgets(grid, {row.cbType, row.txtValue, row.btnRemove});
    rows.removeAt(i);
}
