#pragma once

#include "Contact.h"

#include <QAbstractItemModel>

#include <memory>
#include <vector>

// The flat four-column model behind the main window's contact list: name (with the photo),
// phone, e-mail and address. It holds copies of the contacts; the column-0 index of a row
// carries the address of that row's contact, which stays valid until the list is replaced or
// cleared (an append keeps it). GUI thread only.
class ItemModelContacts : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit ItemModelContacts(QObject *parent = nullptr);
    ~ItemModelContacts() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void setContacts(const QList<pim::Contact> &contacts);
    void clear();
    void appendContact(const pim::Contact &contact);
    QModelIndex indexOfRow(int row) const;
    // The model's own contact of a row, or null for a row out of range.
    pim::Contact *contactAt(int row) const;

private:
    // One heap object per contact, so that growing the list never moves a contact whose
    // address an index or the contact view still holds.
    std::vector<std::unique_ptr<pim::Contact>> contacts;
};
