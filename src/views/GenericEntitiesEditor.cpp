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
      grid(new QGridLayout(this))
{
    QToolButton *btnAdd = makeListHeader(grid, title, 2, this);
    connect(btnAdd, &QToolButton::pressed, this, &GenericEntitiesEditor::add);
}

GenericEntitiesEditor::~GenericEntitiesEditor() = default;

void GenericEntitiesEditor::addRow(qint64 _id, const QString &srcId, int type, const QString &label,
                                   const QString &value)
{
    appendRow(_id, srcId, type, label, value);
}

void GenericEntitiesEditor::addRow(const Entity &stored, const QString &typeKey,
                                   const QString &labelKey, const QString &valueKey)
{
    const auto storedValue = [&stored](const QString &key) {
        return stored.values.contains(key) ? stored.values.value(key) : QVariant();
    };
    appendRow(stored._id, stored.srcId, storedValue(typeKey), storedValue(labelKey),
              storedValue(valueKey));
}

void GenericEntitiesEditor::appendRow(qint64 _id, const QString &srcId, const QVariant &type,
                                      const QVariant &label, const QVariant &value)
{
    _EntityRow row(_id, srcId);
    row.cbType = makeTypeCombo(typeLabels, type.toInt(), label.toString(), 100, this);
    row.txtValue = makeValueEdit(placeholder, value.toString(), this);
    row.btnRemove = makeIconButton(QStringLiteral(":res/remove.png"), this);
    connect(row.btnRemove, &QToolButton::pressed, this, &GenericEntitiesEditor::remove);
    row.storedType = type;
    row.storedLabel = label;
    row.storedValue = value;
    row.shownValue = row.txtValue->text();
    row.shownType = snapshotOf(row.cbType);

    const int r = nextFreeGridRow(grid);
    grid->addWidget(row.cbType, r, 0);
    grid->addWidget(row.txtValue, r, 1);
    grid->addWidget(row.btnRemove, r, 2);
    rows.append(row);
}

QList<Entity> GenericEntitiesEditor::entities(const QString &typeKey, const QString &labelKey,
                                              const QString &valueKey) const
{
    QList<Entity> result;
    for (const _EntityRow &row : rows) {
        Entity entity(row._id, row.srcId);
        putTypeAndLabel(entity, typeKey, labelKey, row.cbType, row.shownType, row.storedType,
                        row.storedLabel);
        const QString value = row.txtValue->text();
        keepOrSet(entity, valueKey, row.storedValue, value == row.shownValue, value.trimmed());
        result.append(entity);
    }
    return result;
}

void GenericEntitiesEditor::add()
{
    addRow(0, QString(""), defaultType, QString(), QString());
}

void GenericEntitiesEditor::remove()
{
    const int i = indexOfRemoveButton(rows, sender());
    if (i < 0)
        return;
    const _EntityRow &row = rows.at(i);
    discardRowWidgets(grid, {row.cbType, row.txtValue, row.btnRemove});
    rows.removeAt(i);
}
