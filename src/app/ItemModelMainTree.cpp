/*
 * Keeps the left-hand tree as a hand-built tree of nodes and maps model indexes onto it. Each
 * index carries its node's address, and a node's row is its place in its parent's children list.
 * The two roots are members with no parent and sit at rows 0 and 1 of the invisible top level.
 * addDeviceNode and addLocalDbNode append database nodes under a root and loadGroups fills one
 * with group nodes. The remove methods free nodes between the model's begin and end calls, so
 * views never meet a freed node.
 */
#include "ItemModelMainTree.h"

#include "LocalDb.h"
#include "PlainToolTip.h"

#include <QPixmap>

namespace {

// An invalid index has a null internal pointer, which callers take to mean the invisible top
// level.
ItemModelMainTree::_ItemNode *nodeOf(const QModelIndex &index)
{
    return static_cast<ItemModelMainTree::_ItemNode *>(index.internalPointer());
}

QPixmap treeIcon(const QString &path)
{
    return QPixmap(path).scaledToWidth(18, Qt::FastTransformation);
}

} // namespace

ItemModelMainTree::_ItemNode::_ItemNode(int kind, const QString &name, _ItemNode *parent)
    : kind(kind), name(name), parent(parent)
{
    // The node is linked in the constructor, so a node made with a parent belongs to that parent
    // from then on and is freed by the parent's destructor.
    if (parent)
        parent->children.append(this);
}

ItemModelMainTree::_ItemNode::~_ItemNode()
{
    // Deleting the children frees the whole subtree below this node, one level at a time.
    qDeleteAll(children);
    children.clear();
}

ItemModelMainTree::_DBItemNode::_DBItemNode(int kind, const QString &name, _ItemNode *parent,
                                            QSharedPointer<LocalDb> db, const QString &devId)
    : _ItemNode(kind, name, parent), db(std::move(db)), devId(devId)
{
}

ItemModelMainTree::_DBItemNode::~_DBItemNode()
{
    // Gives up this node's share of the database before the base destructor frees its group
    // children.
    devId.clear();
    db.reset();
}

ItemModelMainTree::_GroupItemNode::_GroupItemNode(const pim::Group &group, _ItemNode *parent)
    : _ItemNode(TYPE_GROUP, group.name, parent), group(group)
{
}

ItemModelMainTree::_GroupItemNode::~_GroupItemNode() = default;

ItemModelMainTree::ItemModelMainTree(QObject *parent)
    : QAbstractItemModel(parent),
      rootDevice(TYPE_ROOT_DEVICE, tr("IDS_ROOT_DEVICE"), nullptr),
      rootLocalDb(TYPE_ROOT_LOCALDB, tr("IDS_ROOT_LOCALDB"), nullptr)
{
}

// The members go in reverse order: the local databases' subtree first, then the devices'.
ItemModelMainTree::~ItemModelMainTree() = default;

QModelIndex ItemModelMainTree::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    // Below the top level, the row picks the parent's child; hasIndex has already checked the row
    // against rowCount.
    if (_ItemNode *node = nodeOf(parent))
        return createIndex(row, column, node->children.at(row));
    // At the top level, row 0 is the devices root and any other row is the databases root;
    // rowCount allows only rows 0 and 1 there.
    auto *root = const_cast<_ItemNode *>(row == 0 ? &rootDevice : &rootLocalDb);
    return createIndex(row, column, root);
}

QModelIndex ItemModelMainTree::parent(const QModelIndex &index) const
{
    // Computed from the tree as it stands, so a removal above a node never leaves a stale row.
    _ItemNode *node = nodeOf(index);
    if (!node || !node->parent)
        return QModelIndex();
    return nodeIndex(node->parent);
}

int ItemModelMainTree::rowCount(const QModelIndex &parent) const
{
    // Only column 0 has children, as the tree has a single column.
    if (parent.column() > 0)
        return 0;
    _ItemNode *node = nodeOf(parent);
    // The top level always has the two roots, and a node has one row for each child.
    return node ? int(node->children.size()) : 2;
}

int ItemModelMainTree::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant ItemModelMainTree::data(const QModelIndex &index, int role) const
{
    _ItemNode *node = nodeOf(index);
    if (!index.isValid() || !node)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return node->name;
    case Qt::ToolTipRole:
        return plainToolTip(node->name);
    case Qt::DecorationRole:
        switch (node->kind) {
        case TYPE_ROOT_DEVICE:
            return treeIcon(QStringLiteral(":res/icon_devices.png"));
        case TYPE_ROOT_LOCALDB:
            return treeIcon(QStringLiteral(":res/icon_databases.png"));
        case TYPE_DEVICE:
            // A phone node's icon follows its device type; any other type gets an empty picture.
            if (node->deviceType == DEVICE_TYPE_IOS)
                return treeIcon(QStringLiteral(":res/icon_iPhone.png"));
            if (node->deviceType == DEVICE_TYPE_ANDROID)
                return treeIcon(QStringLiteral(":res/icon_android.png"));
            return QPixmap();
        case TYPE_LOCALDB:
            return treeIcon(QStringLiteral(":res/icon_database.png"));
        case TYPE_GROUP:
            return treeIcon(QStringLiteral(":res/group.png"));
        default:
            return QVariant();
        }
    default:
        return QVariant();
    }
}

QVariant ItemModelMainTree::headerData(int, Qt::Orientation, int) const
{
    return QVariant();
}

ItemModelMainTree::_DBItemNode *ItemModelMainTree::appendDbNode(_ItemNode *root, int kind,
                                                                 QSharedPointer<LocalDb> db,
                                                                 const QString &name,
                                                                 const QString &devId,
                                                                 int deviceType)
{
    const int row = int(root->children.size());
    // The row is announced before the node exists; the node's constructor appends it to root's
    // children, so it lands at the announced row.
    beginInsertRows(nodeIndex(root), row, row);
    auto *node = new _DBItemNode(kind, name, root, std::move(db), devId);
    node->deviceType = deviceType;
    endInsertRows();
    return node;
}

ItemModelMainTree::_DBItemNode *ItemModelMainTree::addDeviceNode(QSharedPointer<LocalDb> db,
                                                                  const QString &name,
                                                                  const QString &devId,
                                                                  int deviceType)
{
    return appendDbNode(&rootDevice, TYPE_DEVICE, std::move(db), name, devId, deviceType);
}

ItemModelMainTree::_DBItemNode *ItemModelMainTree::addLocalDbNode(QSharedPointer<LocalDb> db,
                                                                   const QString &name)
{
    return appendDbNode(&rootLocalDb, TYPE_LOCALDB, std::move(db), name, QString(), 0);
}

void ItemModelMainTree::loadGroups(_DBItemNode *node)
{
    if (!node || !node->db)
        return;
    const QList<pim::Group> groups = node->db->groups();
    removeAllChildren(node);
    if (!groups.isEmpty()) {
        // The old children are already gone, so the new groups take rows 0 to n-1; each
        // _GroupItemNode appends itself under node in the order the database gave them.
        beginInsertRows(nodeIndex(node), 0, int(groups.size()) - 1);
        for (const pim::Group &group : groups)
            new _GroupItemNode(group, node);
        endInsertRows();
    }
    // A layout change is signalled after every reload, whether or not there were groups.
    notifyLayoutChanged();
}

void ItemModelMainTree::removeAllChildren(_ItemNode *node)
{
    if (!node || node->children.isEmpty())
        return;
    beginRemoveRows(nodeIndex(node), 0, int(node->children.size()) - 1);
    // The list is copied and emptied before the nodes are freed, so the node never lists a child
    // that has been freed.
    const QList<_ItemNode *> children = node->children;
    node->children.clear();
    qDeleteAll(children);
    endRemoveRows();
}

void ItemModelMainTree::removeChild(_ItemNode *parent, int row)
{
    if (!parent || row < 0 || row >= parent->children.size())
        return;
    beginRemoveRows(nodeIndex(parent), row, row);
    // takeAt removes the child from the list, and deleting it then frees its whole subtree.
    _ItemNode *child = parent->children.takeAt(row);
    delete child;
    endRemoveRows();
}

void ItemModelMainTree::removeDevice(const QString &devId)
{
    // Only the first phone node that has a database and this id is removed; an unknown id changes
    // nothing.
    for (int row = 0; row < rootDevice.children.size(); ++row) {
        auto *node = dynamic_cast<_DBItemNode *>(rootDevice.children.at(row));
        if (node && node->db && node->devId == devId) {
            removeChild(&rootDevice, row);
            return;
        }
    }
}

int ItemModelMainTree::deviceCount(int deviceType) const
{
    int count = 0;
    // Counts the children of the devices root whose deviceType matches the one asked for.
    for (const _ItemNode *node : rootDevice.children) {
        if (node->deviceType == deviceType)
            ++count;
    }
    return count;
}

QModelIndex ItemModelMainTree::indexOfNode(_ItemNode *node) const
{
    if (!node || !node->parent)
        return QModelIndex();
    return nodeIndex(node);
}

void ItemModelMainTree::notifyLayoutChanged()
{
    // The two signals are sent back to back with no change between them, so views only re-read the
    // current layout.
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

QModelIndex ItemModelMainTree::nodeIndex(_ItemNode *node) const
{
    if (!node)
        return QModelIndex();
    // A root's row depends only on which root it is, which matches what index() gives at the top
    // level.
    if (!node->parent)
        return createIndex(node == &rootDevice ? 0 : 1, 0, node);
    // Any other node's row is its current place among its parent's children; a node that is no
    // longer listed there gets an invalid index.
    const qsizetype row = node->parent->children.indexOf(node);
    return row < 0 ? QModelIndex() : createIndex(int(row), 0, node);
}
