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
    QList<pim::Entity> entities(const QString &typeKey, const QString &labelKey,
                                const QString &valueKey) const;

protected slots:
    void add();
    void remove();

private:
    struct _EntityRow
    {
        _EntityRow(qint64 id, const QString &srcId) : _id(id), srcId(srcId) {}
        qint64 _id;
        QString srcId;
        QComboBox *cbType = nullptr;
        QDateTimeEdit *dtValue = nullptr;
        QToolButton *btnRemove = nullptr;
        int loadedType = 0;
        QString loadedLabel;
        QString loadedText; // null when the row was not loaded from stored text
        ComboSnapshot shownType;
        QDateTime shownDateTime;
    };

    QMap<int, QString> typeLabels;
    int defaultType;
    QGridLayout *grid;
    QList<_EntityRow> rows;
};
