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
    appendRow(_id, srcId, type, label, dateTime, storedText.isNull() ? QVariant() : QVariant(storedText));
}

void DateEntitiesEditor::addRow(const Entity &stored, const QString &typeKey, const QString &labelKey,
                                const QString &valueKey)
{
    const auto storedValue = [&stored](const QString &key) {
        return stored.values.contains(key) ? stored.values.value(key) : QVariant();
    };
    const QVariant value = storedValue(valueKey);
    appendRow(stored._id, stored.srcId, storedValue(typeKey), storedValue(labelKey),
              QDateTime::fromString(value.toString(), Qt::ISODate), value);
}

void DateEntitiesEditor::appendRow(qint64 _id, const QString &srcId, const QVariant &type,
                                   const QVariant &label, const QDateTime &dateTime,
                                   const QVariant &storedValue)
{
    _EntityRow row(_id, srcId);
    row.cbType = makeTypeCombo(typeLabels, type.toInt(), label.toString(), 100, this);
    row.dtValue = new QDateTimeEdit(this);
    row.dtValue->setCalendarPopup(false);
    const QString storedText = storedValue.toString();
    if (dateTime.isValid()) {
        row.dtValue->setDateTime(dateTime);
    } else if (!storedText.isEmpty()) {
        // Shown as written, on the edit's lowest value, until the user picks a date.
        row.dtValue->setSpecialValueText(storedText);
        row.dtValue->setDateTime(row.dtValue->minimumDateTime());
    }
    row.btnRemove = makeIconButton(QStringLiteral(":res/remove.png"), this);
    connect(row.btnRemove, &QToolButton::pressed, this, &DateEntitiesEditor::remove);
    row.storedType = type;
    row.storedLabel = label;
    row.storedValue = storedValue;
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
        putTypeAndLabel(entity, typeKey, labelKey, row.cbType, row.shownType, row.storedType,
                        row.storedLabel);
        const QDateTime shown = row.dtValue->dateTime();
        keepOrSet(entity, valueKey, row.storedValue, shown == row.shownDateTime,
                  shown.toString(Qt::ISODate));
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
