#pragma once

#include "Contact.h"
#include "EntityRowWidgets.h"

#include <QList>
#include <QWidget>

class QComboBox;
class QGridLayout;
class QLineEdit;
class QTextEdit;
class QToolButton;

// The list of a contact's postal addresses, four grid rows per address, on the value keys
// data2/data3 (type, custom type), data4 street, data7 city, data8 region, data9 postcode,
// data10 country; data1 is always rebuilt from the parts. A field the user left alone reads
// back as it was stored. GUI thread only.
class AddrEntitiesEditor : public QWidget
{
    Q_OBJECT
public:
    AddrEntitiesEditor(const QString &title, int defaultType, QWidget *parent);
    ~AddrEntitiesEditor() override;

    void addRow(pim::Entity entity);
    QList<pim::Entity> entities() const;
    // Makes the widgets of the addresses waiting in the band from top to bottom (this editor's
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
        QLineEdit *txtCountry = nullptr;
        QLineEdit *txtState = nullptr;
        QLineEdit *txtCity = nullptr;
        QTextEdit *txtStreet = nullptr;
        QLineEdit *txtPostcode = nullptr;
        QToolButton *btnRemove = nullptr; // the widgets are null while the address waits
        int gridRow = 0;
        pim::Entity loaded;
        ComboSnapshot shownType;
        QString shownCountry, shownState, shownCity, shownStreet, shownPostcode;
    };

    void appendRow(const pim::Entity &entity, bool mayWait);
    void makeWidgets(_EntityRow &row);

    int defaultType;
    QGridLayout *grid;
    QList<_EntityRow> rows;
    DeferredGridRows deferred;
};
