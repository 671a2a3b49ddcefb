#pragma once

#include "Contact.h"
#include "EntityRowWidgets.h"

#include <QList>
#include <QMap>
#include <QWidget>

class QComboBox;
class QGridLayout;
class QLineEdit;
class QToolButton;

// A titled list of rows of one type drop-down and one text value each (phones, e-mail
// addresses, related persons, web addresses). Rows remember only the stored row id and phone
// identifier of what they show, plus what they showed when loaded, so that a row the user left
// alone reads back exactly as it was stored. GUI thread only.
class GenericEntitiesEditor : public QWidget
{
    Q_OBJECT
public:
    GenericEntitiesEditor(const QString &title, const QString &placeholder,
                          const QMap<int, QString> &typeLabels, int defaultType, QWidget *parent);
    ~GenericEntitiesEditor() override;

    void addRow(qint64 _id, const QString &srcId, int type, const QString &label,
                const QString &value);
    // A stored entity, shown from its values under the three keys; while the row is left alone
    // it reads back with those values exactly as stored.
    void addRow(const pim::Entity &stored, const QString &typeKey, const QString &labelKey,
                const QString &valueKey);
    QList<pim::Entity> entities(const QString &typeKey, const QString &labelKey,
                                const QString &valueKey) const;
    // Makes the widgets of the rows waiting in the band from top to bottom (this editor's
    // coordinates, after layout); true when any were made.
    bool makeRowsIn(int top, int bottom);

protected slots:
    void add();
    void remove();

private:
    struct _EntityRow
    {
        _EntityRow(qint64 id, const QString &srcId) : _id(id), srcId(srcId) {}
        qint64 _id;
        QString srcId;
        // Null while the row waits to be made.
        QComboBox *cbType = nullptr;
        QLineEdit *txtValue = nullptr;
        QToolButton *btnRemove = nullptr;
        int gridRow = 0;
        // As loaded: the values given to addRow (invalid when not stored) and what the widgets
        // then showed.
        QVariant storedType;
        QVariant storedLabel;
        QVariant storedValue;
        QString shownValue;
        ComboSnapshot shownType;
    };

    void appendRow(_EntityRow row, bool mayWait);
    void makeWidgets(_EntityRow &row);

    QString placeholder;
    QMap<int, QString> typeLabels;
    int defaultType;
    QGridLayout *grid;
    QList<_EntityRow> rows;
    DeferredGridRows deferred;
};
