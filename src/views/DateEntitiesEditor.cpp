#include "DateEntitiesEditor.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QToolButton>

using namespace pim;

DateEntitiesEditor::DateEntitiesEditor(const QString &title, const QMap<int, QString> &typeLabels,
                                       int defaultType, QWidget *parent)
    : QWidget(parent), typeLabels(typeLabels), defaultType(defaultType),
      grid(new QGridLayout(this))
{
    QToolButton *btnAdd = makeListHeader(grid, title, 2, this);
    connect(btnAdd, &QToolButton::pressed, this, &DateEntitiesEditor::add);
}

DateEntitiesEditor::~DateEntitiesEditor() = default;

void DateEntitiesEditor::addRow(qint64 _id, const QString &srcId, int type, const QString &label,
                                const QDateTime &dateTime)
{
    addRow(_id, srcId, type, label, dateTime, QString());
}

void DateEntitiesEditor::addRow(qint64 _id, const QString &srcId, int type, const QString &label,
                                const QDateTime &dateTime, const QString &storedText)
{
    _EntityRow row(_id, srcId);
    row.cbType = makeTypeCombo(typeLabels, type, label, 100, this);
    row.dtValue = new QDateTimeEdit(this);
    row.dtValue->setCalendarPopup(false);
    if (dateTime.isValid()) {
        row.dtValue->setDateTime(dateTime);
    } else if (!storedText.isEmpty()) {
        // Shown as written, on the edit's lowest value, until the user picks a date.
        row.dtValue->setSpecialValueText(storedText);
        row.dtValue->setDateTime(row.dtValue->minimumDateTime());
    }
    row.btnRemove = makeIconButton(QStringLiteral(":res/remove.png"), this);
    connect(row.btnRemove, &QToolButton::pressed, this, &DateEntitiesEditor::remove);
    row.loadedType = type;
    row.loadedLabel = label;
    row.loadedText = storedText;
    row.shownType = snapshotOf(row.cbType);
    row.shownDateTime = row.dtValue->dateTime();

    const int r = nextFreeGridRow(grid);
    grid->addWidget(row.cbType, r, 0);
    grid->addWidget(row.dtValue, r, 1);
    grid->addWidget(row.btnRemove, r, 2);
    rows.append(row);
}

QList<Entity> DateEntitiesEditor::entities(const QString &typeKey, const QString &labelKey,
                                           const QString &valueKey) const
{
    QList<Entity> result;
    for (const _EntityRow &row : rows) {
        Entity entity(row._id, row.srcId);
        putTypeAndLabel(entity, typeKey, labelKey, row.cbType, row.shownType, row.loadedType,
                        row.loadedLabel);
        const QDateTime shown = row.dtValue->dateTime();
        if (!row.loadedText.isNull() && shown == row.shownDateTime)
            entity.values.insert(valueKey, row.loadedText);
        else
            entity.values.insert(valueKey, shown.toString(Qt::ISODate));
        result.append(entity);
    }
    return result;
}

void DateEntitiesEditor::add()
{
    addRow(0, QString(""), defaultType, QString(), QDateTime(QDate::currentDate(), QTime(0, 0)));
}

void DateEntitiesEditor::remove()
{
    const int i = indexOfRemoveButton(rows, sender());
    if (i < 0)
        return;
    const _EntityRow &row = rows.at(i);
    discardRowWidgets(grid, {row.cbType, row.dtValue, row.btnRemove});
    rows.removeAt(i);
}
