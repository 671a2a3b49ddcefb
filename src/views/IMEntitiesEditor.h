#pragma once

#include "Contact.h"
#include "EntityRowWidgets.h"

#include <QList>
#include <QWidget>

class QComboBox;
class QGridLayout;
class QLineEdit;
class QToolButton;

// The list of a contact's instant-messaging addresses: type, protocol and address per row, on
// the value keys data1 (address), data2/data3 (type, custom type), data5/data6 (protocol,
// custom protocol). A row the user left alone reads back as it was stored. GUI thread only.
class IMEntitiesEditor : public QWidget
{
    Q_OBJECT
public:
    IMEntitiesEditor(const QString &title, int defaultType, int defaultProtocol, QWidget *parent);
    ~IMEntitiesEditor() override;

    void addRow(const pim::Entity &entity);
    QList<pim::Entity> entities() const;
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
        QComboBox *cbType = nullptr;
        QComboBox *cbProtocol = nullptr;
        QLineEdit *txtValue = nullptr;
        QToolButton *btnRemove = nullptr; // the widgets are null while the row waits
        int gridRow = 0;
        pim::Entity loaded;
        ComboSnapshot shownType;
        ComboSnapshot shownProtocol;
        QString shownValue;
    };

    void appendRow(const pim::Entity &entity, bool mayWait);
    void makeWidgets(_EntityRow &row);

    int defaultType;
    int defaultProtocol;
    QGridLayout *grid;
    QList<_EntityRow> rows;
    DeferredGridRows deferred;
};
