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

protected slots:
    void add();
    void remove();

private:
    void appendRow(qint64 _id, const QString &srcId, const QVariant &type, const QVariant &label,
                   const QVariant &value);

    struct _EntityRow
    {
        _EntityRow(qint64 id, const QString &srcId) : _id(id), srcId(srcId) {}
        qint64 _id;
        QString srcId;
        QComboBox *cbType = nullptr;
        QLineEdit *txtValue = nullptr;
        QToolButton *btnRemove = nullptr;
        // As loaded: the values given to addRow (invalid when not stored) and what the widgets
        // then showed.
        QVariant storedType;
        QVariant storedLabel;
        QVariant storedValue;
        QString shownValue;
        ComboSnapshot shownType;
    };

    QString placeholder;
    QMap<int, QString> typeLabels;
    int defaultType;
    QGridLayout *grid;
    QList<_EntityRow> rows;
};
