#pragma once

#include "Contact.h"
#include "EntityRowWidgets.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QWidget>

class QComboBox;
class QDateTimeEdit;
class QGridLayout;
class QToolButton;

// The list of a contact's dated events: a type drop-down and a date-and-time edit per row.
// Values read back as ISO 8601 text with seconds. A row the user left alone reads back with
// the text it was stored with, so that a date stored in another form, or not as a date at all,
// survives a save that did not touch it. GUI thread only.
class DateEntitiesEditor : public QWidget
{
    Q_OBJECT
public:
    DateEntitiesEditor(const QString &title, const QMap<int, QString> &typeLabels, int defaultType,
                       QWidget *parent);
    ~DateEntitiesEditor() override;

    void addRow(qint64 _id, const QString &srcId, int type, const QString &label,
                const QDateTime &dateTime);
    // storedText: the value as stored, given back while the row is untouched; a date-time that
    // does not parse shows this text instead of a date.
    void addRow(qint64 _id, const QString &srcId, int type, const QString &label,
                const QDateTime &dateTime, const QString &storedText);
    // A stored entity, shown from its values under the three keys (the value read as ISO 8601
    // text); while the row is left alone it reads back with those values exactly as stored.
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
        QDateTimeEdit *dtValue = nullptr;
        QToolButton *btnRemove = nullptr;
        int gridRow = 0;
        // As loaded; invalid when not stored (the value also for a row not loaded from text).
        QVariant storedType;
        QVariant storedLabel;
        QVariant storedValue;
        QDateTime dateTime; // shown when valid
        ComboSnapshot shownType;
        QDateTime shownDateTime;
    };

    void appendRow(_EntityRow row, bool mayWait);
    void makeWidgets(_EntityRow &row);

    QMap<int, QString> typeLabels;
    int defaultType;
    QGridLayout *grid;
    QList<_EntityRow> rows;
    DeferredGridRows deferred;
};
