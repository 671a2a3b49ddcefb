/*
 * Edits the list of dated events as _EntityRow values held in rows. The addRow overloads and add
 * fill a row and pass it to appendRow, which hands it to DeferredGridRows: loaded rows may wait
 * without widgets, while rows the user adds are made at once. makeWidgets creates a row's combo,
 * date-time edit and remove button and snapshots what they show. entities compares the widgets
 * with those snapshots to choose between the stored values and the shown ones.
 */
#include "DateEntitiesEditor.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QToolButton>

using namespace pim;

DateEntitiesEditor::DateEntitiesEditor(const QString &title, const QMap<int, QString> &typeLabels,
                                       int defaultType, QWidget *parent)
    : QWidget(parent), typeLabels(typeLabels), defaultType(defaultType),
      grid(new QGridLayout(this)), deferred(grid, 1)
{
    QToolButton *btnAdd = makeListHeader(grid, title, 2, this);
    connect(btnAdd, &QToolButton::pressed, this, &DateEntitiesEditor::add);
}

DateEntitiesEditor::~DateEntitiesEditor() = default;

void DateEntitiesEditor::addRow(qint64 _id, const QString &srcId, int type, const QString &label,
                                const QDateTime &dateTime)
{
    // A null text leaves storedValue invalid, so the row reads back its shown date.
    addRow(_id, srcId, type, label, dateTime, QString());
}

void DateEntitiesEditor::addRow(qint64 _id, const QString &srcId, int type, const QString &label,
                                const QDateTime &dateTime, const QString &storedText)
{
    _EntityRow row(_id, srcId);
    row.storedType = type;
    row.storedLabel = label;
    // Only a null text is skipped; an empty but non-null text is kept and given back as empty
    // text.
    if (!storedText.isNull())
        row.storedValue = storedText;
    row.dateTime = dateTime;
    appendRow(row, true);
}

void DateEntitiesEditor::addRow(const Entity &stored, const QString &typeKey, const QString &labelKey,
                                const QString &valueKey)
{
    _EntityRow row(stored._id, stored.srcId);
    row.storedType = storedValue(stored, typeKey);
    row.storedLabel = storedValue(stored, labelKey);
    row.storedValue = storedValue(stored, valueKey);
    // A value that does not parse as ISO 8601 gives an invalid dateTime, and makeWidgets then
    // shows the stored text instead.
    row.dateTime = QDateTime::fromString(row.storedValue.toString(), Qt::ISODate);
    appendRow(row, true);
}

void DateEntitiesEditor::appendRow(_EntityRow row, bool mayWait)
{
    // With mayWait false the widgets are made now, which add relies on so a new row is visible at
    // once.
    deferred.append(rows, row, mayWait, [this](_EntityRow &made) { makeWidgets(made); });
}

void DateEntitiesEditor::makeWidgets(_EntityRow &row)
{
    row.cbType = makeTypeCombo(typeLabels, row.storedType.toInt(), row.storedLabel.toString(), 100, this);
    row.dtValue = new QDateTimeEdit(this);
    row.dtValue->setCalendarPopup(false);
    const QString storedText = row.storedValue.toString();
    // A valid date is shown as it is; unparsed non-empty text is shown as the special value text;
    // with neither, the edit keeps its default date-time.
    if (row.dateTime.isValid()) {
        row.dtValue->setDateTime(row.dateTime);
    } else if (!storedText.isEmpty()) {
        // Shown as written, on the edit's lowest value, until the user picks a date.
        row.dtValue->setSpecialValueText(storedText);
        row.dtValue->setDateTime(row.dtValue->minimumDateTime());
    }
    row.btnRemove = makeIconButton(QStringLiteral(":res/remove.png"), this);
    connect(row.btnRemove, &QToolButton::pressed, this, &DateEntitiesEditor::remove);
    // Both snapshots are taken after the widgets are set, so a row left alone compares equal in
    // entities.
    row.shownType = snapshotOf(row.cbType);
    row.shownDateTime = row.dtValue->dateTime();
    deferred.place(row.gridRow, {row.cbType, row.dtValue, row.btnRemove});
}

bool DateEntitiesEditor::makeRowsIn(int top, int bottom)
{
    return makeDueRows(rows, deferred, top, bottom, [this](_EntityRow &row) { makeWidgets(row); });
}

QList<Entity> DateEntitiesEditor::entities(const QString &typeKey, const QString &labelKey,
                                           const QString &valueKey) const
{
    QList<Entity> result;
    for (const _EntityRow &row : rows) {
        Entity entity(row._id, row.srcId);
        // A row whose widgets were never made was not shown, so it reads back its stored values
        // unchanged.
        if (!row.btnRemove) {
            keepStoredRow(entity, row, typeKey, labelKey, valueKey);
        } else {
            putTypeAndLabel(entity, typeKey, labelKey, row.cbType, row.shownType, row.storedType,
                            row.storedLabel);
            const QDateTime shown = row.dtValue->dateTime();
            // An unchanged date keeps the stored value; a changed one is written as ISO 8601 text
            // with seconds.
            keepOrSet(entity, valueKey, row.storedValue, shown == row.shownDateTime,
                      shown.toString(Qt::ISODate));
        }
        result.append(entity);
    }
    return result;
}

void DateEntitiesEditor::add()
{
    // Id 0 and empty srcId make getChanges treat the row as an addition; the date starts at
    // midnight today.
    _EntityRow row(0, QString(""));
    row.storedType = defaultType;
    row.storedLabel = QString();
    row.dateTime = QDateTime(QDate::currentDate(), QTime(0, 0));
    appendRow(row, false);
}

void DateEntitiesEditor::remove()
{
    // The sending button identifies the row; a sender that matches no row is ignored. A removed
    // row is absent from entities, so getChanges deletes its stored entity.
    const int i = indexOfRemoveButton(rows, sender());
    if (i < 0)
        return;
    const _EntityRow &row = rows.at(i);
    discardRowWidgets(grid, {row.cbType, row.dtValue, row.btnRemove});
    rows.removeAt(i);
}
