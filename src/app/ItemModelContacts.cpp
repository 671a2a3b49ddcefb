/*
 * Serves the contact list's cells from copies of the contacts that the model owns. setContacts and
 * clear reset the whole model, and appendContact inserts one row at the end. index, indexOfRow and
 * contactAt hand out pointers to the heap copies, which those resets free. data builds each cell
 * on request from the contact's entity lists: the first e-mail, the first address, the first
 * mobile number or else the first number, and a small photo.
 */
#include "ItemModelContacts.h"

#include "PlainToolTip.h"

#include <QBrush>
#include <QColor>
#include <QPixmap>
#include <QSize>

namespace {

const char *const columnTitles[] = {"Name", "Phone", "E-Mail", "Address"};
constexpr int columnCountOfList = 4;
constexpr int mobileLabel = 2;

// Returns data1 of the first entity of the given type as text; a contact with no entity of that
// type gives an invalid value, which leaves the cell empty.
QVariant firstData1(const pim::Contact &c, int type)
{
    const auto it = c.entities.constFind(type);
    if (it == c.entities.constEnd() || it->isEmpty())
        return QVariant();
    return it->first().values.value(QStringLiteral("data1")).toString();
}

// The first mobile number, else the first number.
QVariant phoneText(const pim::Contact &c)
{
    const auto it = c.entities.constFind(pim::ENTITY_PHONE);
    if (it == c.entities.constEnd() || it->isEmpty())
        return QVariant();
    for (const pim::Entity &phone : *it) {
        // data2 is read as an int, so a phone without a label reads as 0 and never matches
        // mobileLabel.
        if (phone.values.value(QStringLiteral("data2")).toInt() == mobileLabel)
            return phone.values.value(QStringLiteral("data1")).toString();
    }
    return it->first().values.value(QStringLiteral("data1")).toString();
}

QPixmap photoOf(const pim::Contact &c)
{
    QPixmap picture;
    const auto it = c.entities.constFind(pim::ENTITY_PHOTO);
    bool loaded = false;
    if (it != c.entities.constEnd() && !it->isEmpty()) {
        const QByteArray bytes = it->first().values.value(QStringLiteral("data15")).toByteArray();
        // JPEG is tried before PNG; bytes that neither format accepts, or a contact with no photo
        // entity, give the placeholder picture.
        loaded = picture.loadFromData(bytes, "JPEG") || picture.loadFromData(bytes, "PNG");
    }
    if (!loaded)
        picture.load(QStringLiteral(":res/empty_contact.png"));
    // Every picture, the placeholder included, is scaled to 18 pixels wide and keeps its aspect
    // ratio.
    return picture.scaledToWidth(18, Qt::FastTransformation);
}

} // namespace

ItemModelContacts::ItemModelContacts(QObject *parent) : QAbstractItemModel(parent) {}

ItemModelContacts::~ItemModelContacts() = default;

QModelIndex ItemModelContacts::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    // Only column 0 carries the contact's address; the indexes of the other columns carry null.
    return createIndex(row, column, column == 0 ? contacts[size_t(row)].get() : nullptr);
}

QModelIndex ItemModelContacts::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int ItemModelContacts::rowCount(const QModelIndex &parent) const
{
    // A flat list: no index of any column has children.
    return parent.isValid() ? 0 : int(contacts.size());
}

int ItemModelContacts::columnCount(const QModelIndex &) const
{
    return columnCountOfList;
}

QVariant ItemModelContacts::data(const QModelIndex &index, int role) const
{
    // A row beyond the list gives no data, so an index kept across a reset still returns nothing
    // instead of reaching out of range.
    if (!index.isValid() || index.row() >= int(contacts.size()))
        return QVariant();
    const pim::Contact &c = *contacts[size_t(index.row())];
    switch (role) {
    case Qt::ToolTipRole: {
        // The tooltip repeats the cell's display text, passed through plainToolTip; an empty cell
        // has no tooltip.
        const QVariant shown = data(index, Qt::DisplayRole);
        return shown.isValid() ? QVariant(plainToolTip(shown.toString())) : shown;
    }
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0:
            return c.fullName;
        case 1:
            return phoneText(c);
        case 2:
            return firstData1(c, pim::ENTITY_EMAIL);
        case 3:
            return firstData1(c, pim::ENTITY_POSTAL);
        default:
            return QVariant();
        }
    case Qt::DecorationRole:
        return index.column() == 0 ? QVariant(photoOf(c)) : QVariant();
    case Qt::BackgroundRole:
        // Rows alternate colours: even rows are a slight grey (250) and odd rows are white.
        return index.row() % 2 == 0 ? QBrush(QColor(250, 250, 250)) : QBrush(QColor(255, 255, 255));
    case Qt::SizeHintRole:
        // Only the height is hinted, so every row is 25 pixels high.
        return QSize(0, 25);
    default:
        return QVariant();
    }
}

QVariant ItemModelContacts::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal display headers have titles, one for each entry of columnTitles; sections
    // out of range give nothing.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= columnCountOfList)
        return QVariant();
    return QString::fromLatin1(columnTitles[section]);
}

void ItemModelContacts::setContacts(const QList<pim::Contact> &list)
{
    beginResetModel();
    contacts.clear();
    contacts.reserve(size_t(list.size()));
    for (const pim::Contact &c : list)
        contacts.push_back(std::make_unique<pim::Contact>(c));
    endResetModel();
}

void ItemModelContacts::clear()
{
    beginResetModel();
    contacts.clear();
    endResetModel();
}

void ItemModelContacts::appendContact(const pim::Contact &contact)
{
    const int row = int(contacts.size());
    // Announced as one row at the end; the earlier heap copies do not move, so their indexes stay
    // valid.
    beginInsertRows(QModelIndex(), row, row);
    contacts.push_back(std::make_unique<pim::Contact>(contact));
    endInsertRows();
}

QModelIndex ItemModelContacts::indexOfRow(int row) const
{
    if (row < 0 || row >= int(contacts.size()))
        return QModelIndex();
    // Makes the same index as index(row, 0), but with its own range check in place of hasIndex.
    return createIndex(row, 0, contacts[size_t(row)].get());
}

pim::Contact *ItemModelContacts::contactAt(int row) const
{
    if (row < 0 || row >= int(contacts.size()))
        return nullptr;
    return contacts[size_t(row)].get();
}
