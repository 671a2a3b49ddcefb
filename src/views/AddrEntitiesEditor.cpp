/*
 * Edits a contact's postal addresses as widget rows in a grid, four grid rows per address, with
 * the widgets made either at once or later when makeRowsIn finds the address in the visible band.
 * Each row keeps the Entity it was loaded from and the text each widget first showed, so
 * entities() can tell an untouched field from an edited one and keep the stored value for the
 * former. Rows whose widgets were never made come back as loaded, with only data1 rebuilt. add and
 * remove are slots wired to the header button and to each row's remove button.
 */
#include "AddrEntitiesEditor.h"

#include "EntityLabels.h"
#include "EntityValueText.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QTextEdit>
#include <QToolButton>

using namespace pim;

// deferred is built from grid; members initialize in declaration order, and grid is declared
// first.
AddrEntitiesEditor::AddrEntitiesEditor(const QString &title, int defaultType, QWidget *parent)
    : QWidget(parent), defaultType(defaultType), grid(new QGridLayout(this)), deferred(grid, 4)
{
    QToolButton *btnAdd = makeListHeader(grid, title, 3, this);
    connect(btnAdd, &QToolButton::pressed, this, &AddrEntitiesEditor::add);
}

AddrEntitiesEditor::~AddrEntitiesEditor() = default;

void AddrEntitiesEditor::addRow(Entity entity)
{
    // Loaded addresses may wait for their widgets.
    appendRow(entity, true);
}

void AddrEntitiesEditor::appendRow(const Entity &entity, bool mayWait)
{
    // The id and srcId travel with the row so entities() returns the same record.
    _EntityRow row(entity._id, entity.srcId);
    row.loaded = entity;
    // The callback is how deferred makes the row's widgets, whether now or later through
    // makeRowsIn.
    deferred.append(rows, row, mayWait, [this](_EntityRow &made) { makeWidgets(made); });
}

void AddrEntitiesEditor::makeWidgets(_EntityRow &row)
{
    const Entity &entity = row.loaded;
    // data2 is the numeric type and data3 the custom label the combo shows; a missing data2 reads
    // as 0.
    row.cbType = makeTypeCombo(postalTypeLabels(), entity.values.value(QStringLiteral("data2")).toInt(),
                               entityText(entity, "data3"), 60, this);
    row.txtCountry = makeValueEdit(tr("Country"), entityText(entity, "data10"), this);
    row.txtState = makeValueEdit(tr("State"), entityText(entity, "data8"), this);
    row.txtState->setFixedWidth(60);
    row.txtCity = makeValueEdit(tr("City"), entityText(entity, "data7"), this);
    row.txtStreet = new QTextEdit(this);
    row.txtStreet->setAcceptRichText(false);
    row.txtStreet->setPlainText(entityText(entity, "data4"));
    row.txtStreet->setMaximumHeight(60);
    row.txtStreet->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row.txtPostcode = makeValueEdit(tr("Postcode"), entityText(entity, "data9"), this);
    row.btnRemove = makeIconButton(QStringLiteral(":res/remove.png"), this);
    connect(row.btnRemove, &QToolButton::pressed, this, &AddrEntitiesEditor::remove);
    // Taken right after filling, these are the baseline entities() compares against to spot edits.
    row.shownType = snapshotOf(row.cbType);
    row.shownCountry = row.txtCountry->text();
    row.shownState = row.txtState->text();
    row.shownCity = row.txtCity->text();
    row.shownStreet = row.txtStreet->toPlainText();
    row.shownPostcode = row.txtPostcode->text();

    // Type, country and remove on the first grid row, state and city on the second, street on the
    // third, postcode on the fourth.
    const int r = row.gridRow;
    grid->addWidget(row.cbType, r, 0);
    grid->addWidget(row.txtCountry, r, 1, 1, 2);
    grid->addWidget(row.btnRemove, r, 3);
    grid->addWidget(row.txtState, r + 1, 1);
    grid->addWidget(row.txtCity, r + 1, 2);
    grid->addWidget(row.txtStreet, r + 2, 1, 1, 2);
    grid->addWidget(row.txtPostcode, r + 3, 1, 1, 2);
    deferred.made(r);
}

bool AddrEntitiesEditor::makeRowsIn(int top, int bottom)
{
    return makeDueRows(rows, deferred, top, bottom, [this](_EntityRow &row) { makeWidgets(row); });
}

QList<Entity> AddrEntitiesEditor::entities() const
{
    QList<Entity> result;
    for (const _EntityRow &row : rows) {
        Entity entity(row._id, row.srcId);
        const Entity &loaded = row.loaded;
        // A null remove button means the widgets were never made.
        if (!row.btnRemove) {
            // Never shown, so never changed: the values as stored.
            for (const char *key : {"data2", "data3", "data10", "data8", "data7", "data4", "data9"})
                keepStored(entity, QLatin1String(key), storedValue(loaded, QLatin1String(key)));
            // data1 is the formatted whole, rebuilt from the parts just kept.
            entity.values.insert(QStringLiteral("data1"), formatPostalAddress(entity));
            result.append(entity);
            continue;
        }
        // Type and custom label are kept or set together, from one comparison with the combo
        // snapshot.
        const bool typeKept = isUnchanged(row.cbType, row.shownType);
        int type = 0;
        QString label;
        readTypeCombo(row.cbType, &type, &label);
        keepOrSet(entity, loaded, QStringLiteral("data2"), typeKept, type);
        keepOrSet(entity, loaded, QStringLiteral("data3"), typeKept, label);
        const QString country = row.txtCountry->text();
        // Compared untrimmed against what was shown, so only a real edit counts; an edit is saved
        // trimmed, so " Paris " typed over "Lyon" is saved as "Paris".
        keepOrSet(entity, loaded, QStringLiteral("data10"), country == row.shownCountry, country.trimmed());
        const QString state = row.txtState->text();
        keepOrSet(entity, loaded, QStringLiteral("data8"), state == row.shownState, state.trimmed());
        const QString city = row.txtCity->text();
        keepOrSet(entity, loaded, QStringLiteral("data7"), city == row.shownCity, city.trimmed());
        const QString street = row.txtStreet->toPlainText();
        keepOrSet(entity, loaded, QStringLiteral("data4"), street == row.shownStreet, street.trimmed());
        const QString postcode = row.txtPostcode->text();
        keepOrSet(entity, loaded, QStringLiteral("data9"), postcode == row.shownPostcode,
                  postcode.trimmed());
        entity.values.insert(QStringLiteral("data1"), formatPostalAddress(entity));
        result.append(entity);
    }
    return result;
}

void AddrEntitiesEditor::add()
{
    // A new address has id 0 and an empty srcId; only its type is preset.
    Entity entity(0, QString(""));
    entity.values.insert(QStringLiteral("data2"), defaultType);
    // mayWait is false: an address the user adds is not left waiting.
    appendRow(entity, false);
}

void AddrEntitiesEditor::remove()
{
    // sender() is the pressed remove button; a button not found in rows is ignored.
    const int i = indexOfRemoveButton(rows, sender());
    if (i < 0)
        return;
    const _EntityRow &row = rows.at(i);
    // All seven widgets leave the grid before the row's entry is dropped.
    discardRowWidgets(grid, {row.cbType, row.txtCountry, row.txtState, row.txtCity, row.txtStreet,
                             row.txtPostcode, row.btnRemove});
    rows.removeAt(i);
}
