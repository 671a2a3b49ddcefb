#pragma once

#include "Contact.h"

#include <QAbstractItemModel>
#include <QList>
#include <QSharedPointer>
#include <QString>

class LocalDb;

// The model behind the main window's left-hand tree: a "Devices" root with one node per phone,
// a "Local Databases" root with one node per database file, and under every phone or database
// node one node per contact group of its database. It owns its nodes; each phone or database
// node shares its database for as long as the node exists. GUI thread only.
class ItemModelMainTree : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum NodeKind {
        TYPE_ROOT_DEVICE = 1,
        TYPE_ROOT_LOCALDB = 2,
        TYPE_DEVICE = 3,
        TYPE_LOCALDB = 5,
        TYPE_GROUP = 6,
    };
    // Only phone nodes carry a device type; every other node carries 0.
    enum DeviceType {
        DEVICE_TYPE_IOS = 1,
        DEVICE_TYPE_ANDROID = 2,
    };

    class _ItemNode
    {
    public:
        // Appends the new node to parent's children when parent is not null.
        _ItemNode(int kind, const QString &name, _ItemNode *parent);
        virtual ~_ItemNode();
        _ItemNode(const _ItemNode &) = delete;
        _ItemNode &operator=(const _ItemNode &) = delete;

        int kind;
        int deviceType = 0;
        QString name;
        _ItemNode *parent;
        QList<_ItemNode *> children; // owned
    };

    class _DBItemNode : public _ItemNode
    {
    public:
        _DBItemNode(int kind, const QString &name, _ItemNode *parent,
                    QSharedPointer<LocalDb> db, const QString &devId);
        ~_DBItemNode() override;

        QSharedPointer<LocalDb> db;
        QString devId; // empty for a local database
    };

    class _GroupItemNode : public _ItemNode
    {
    public:
        _GroupItemNode(const pim::Group &group, _ItemNode *parent);
        ~_GroupItemNode() override;

        pim::Group group;
    };

    explicit ItemModelMainTree(QObject *parent = nullptr);
    ~ItemModelMainTree() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    _DBItemNode *addDeviceNode(QSharedPointer<LocalDb> db, const QString &name,
                               const QString &devId, int deviceType);
    _DBItemNode *addLocalDbNode(QSharedPointer<LocalDb> db, const QString &name);
    // Rebuilds the node's group children from its database. Throws what LocalDb::groups throws,
    // before the tree changes.
    void loadGroups(_DBItemNode *node);
    void removeAllChildren(_ItemNode *node);
    void removeChild(_ItemNode *parent, int row);
    void removeDevice(const QString &devId);
    int deviceCount(int deviceType) const;
    // The index of a node below a root; an invalid index for a root itself.
    QModelIndex indexOfNode(_ItemNode *node) const;
    void notifyLayoutChanged();

    _ItemNode rootDevice;
    _ItemNode rootLocalDb;

private:
    QModelIndex nodeIndex(_ItemNode *node) const;
    _DBItemNode *appendDbNode(_ItemNode *root, int kind, QSharedPointer<LocalDb> db,
                              const QString &name, const QString &devId, int deviceType);
};
