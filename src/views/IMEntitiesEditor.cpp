/*
 * Edits a contact's instant-messaging entries as grid rows, each with a type combo, a protocol
 * combo, an address field and a remove button. Each row lives in `rows`, and its widgets are made
 * through `deferred`: at once, or later when makeRowsIn reaches the row's band. makeWidgets
 * records what each widget showed when it was made. entities() reads the rows back: a row whose
 * widgets were never made keeps its stored values, and a made row writes a key anew only where its
 * widget now differs from that record. add appends a row with the default type and protocol, and
 * remove finds a row by the button that was pressed and drops its widgets.
 */
#include "IMEntitiesEditor.h"

#include "EntityLabels.h"
#include "EntityValueText.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QToolButton>

using namespace pim;

IMEntitiesEditor::IMEntitiesEditor(const QString &title, int defaultType, int defaultProtocol,
                                   QWidget *parent)
    : QWidget(parent), defaultType(defaultType), defaultProtocol(defaultProtocol),
      grid(new QGridLayout(this)), deferred(grid, 1)
{
    QToolButton *btnAdd = makeListHeader(grid, title, 3, this);
    connect(btnAdd, &QToolButton::pressed, this, &IMEntitiesEditor::add);
}

IMEntitiesEditor::~IMEntitiesEditor() = default;

void IMEntitiesEditor::addRow(const Entity &entity)
{
    appendRow(entity, true);
}

void IMEntitiesEditor::appendRow(const Entity &entity, bool mayWait)
{
    // The row copies the id and source id, and `loaded` keeps the whole stored entity, so
    // entities() can rebuild it even if the widgets never exist.
    _EntityRow row(entity._id, entity.srcId);
    row.loaded = entity;
    // addRow passes mayWait true and add passes false; in both cases the lambda is what builds the
    // widgets once `deferred` makes the row.
    deferred.append(rows, row, mayWait, [this](_EntityRow &made) { makeWidgets(made); });
}

void IMEntitiesEditor::makeWidgets(_EntityRow &row)
{
    const Entity &entity = row.loaded;
    row.cbType = makeTypeCombo(imTypeLabels(), entityCode(entity, "data2"), entityText(entity, "data3"), 60, this);
    // The custom protocol name does not change which item is current; it only shows in the text.
    row.cbProtocol = makeTypeCombo(imProtocolLabels(), entityCode(entity, "data5"), QString(), 100, this);
    if (!entityText(entity, "data6").isEmpty())
        row.cbProtocol->setEditText(entityText(entity, "data6"));
    row.txtValue = makeValueEdit(QString(), entityText(entity, "data1"), this);
    row.btnRemove = makeIconButton(QStringLiteral(":res/remove.png"), this);
    connect(row.btnRemove, &QToolButton::pressed, this, &IMEntitiesEditor::remove);
    // The snapshots are taken after setEditText, so a custom protocol name already on show counts
    // as unchanged; entities() compares against these values to tell an edit from a row left
    // alone.
    row.shownType = snapshotOf(row.cbType);
    row.shownProtocol = snapshotOf(row.cbProtocol);
    row.shownValue = row.txtValue->text();
    deferred.place(row.gridRow, {row.cbType, row.cbProtocol, row.txtValue, row.btnRemove});
}

bool IMEntitiesEditor::makeRowsIn(int top, int bottom)
{
    return makeDueRows(rows, deferred, top, bottom, [this](_EntityRow &row) { makeWidgets(row); });
}

QList<Entity> IMEntitiesEditor::entities() const
{
    QList<Entity> result;
    for (const _EntityRow &row : rows) {
        Entity entity(row._id, row.srcId);
        const Entity &loaded = row.loaded;
        // A null remove button marks a row whose widgets were never made.
        if (!row.btnRemove) {
            // Never shown, so never changed: the values as stored.
            for (const char *key : {"data1", "data2", "data3", "data5", "data6"})
                keepStored(entity, QLatin1String(key), storedValue(loaded, QLatin1String(key)));
            result.append(entity);
            continue;
        }
        // The type code and its custom label are written back together, and so are the protocol
        // and its name: both keep their stored values, or both are taken from the combo.
        const bool typeKept = isUnchanged(row.cbType, row.shownType);
        const bool protocolKept = isUnchanged(row.cbProtocol, row.shownProtocol);
        int type = 0;
        QString typeLabel;
        readTypeCombo(row.cbType, &type, &typeLabel);
        int protocol = 0;
        QString protocolName;
        readTypeCombo(row.cbProtocol, &protocol, &protocolName);
        const QString value = row.txtValue->text();

        // The comparison uses the untrimmed text but stores the trimmed text. For example, shown
        // "abc" and now "abc " counts as changed, and data1 is set to "abc".
        keepOrSet(entity, loaded, QStringLiteral("data1"), value == row.shownValue, value.trimmed());
        keepOrSet(entity, loaded, QStringLiteral("data2"), typeKept, type);
        keepOrSet(entity, loaded, QStringLiteral("data3"), typeKept, typeLabel);
        keepOrSet(entity, loaded, QStringLiteral("data5"), protocolKept, protocol);
        keepOrSet(entity, loaded, QStringLiteral("data6"), protocolKept, protocolName);
        result.append(entity);
    }
    return result;
}

void IMEntitiesEditor::add()
{
    // data2 and data5 are the keys makeWidgets reads for the two combos, so only these two are
    // preset.
    Entity entity(0, QString(""));
    entity.values.insert(QStringLiteral("data2"), defaultType);
    entity.values.insert(QStringLiteral("data5"), defaultProtocol);
    appendRow(entity, false);
}

void IMEntitiesEditor::remove()
{
    // sender() is the remove button that was pressed; i is negative when no row owns it, and then
    // nothing happens.
    const int i = indexOfRemoveButton(rows, sender());
    if (i < 0)
        return;
    const _EntityRow &row = rows.at(i);
    // The widgets are discarded before removeAt, while the row that holds their pointers still
    // exists.
    discardRowWidgets(grid, {row.cbType, row.cbProtocol, row.txtValue, row.btnRemove});
    rows.removeAt(i);
}
