#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QSharedPointer>
#include <QString>

#include <plist/plist.h>

// The holder that all copies of one Plist share; it decides whether the node is freed with it.
struct PlistNode
{
    PlistNode() = default;
    PlistNode(plist_t node, bool owned) : node(node), owned(owned) {}
    ~PlistNode();
    PlistNode(const PlistNode &) = delete;
    PlistNode &operator=(const PlistNode &) = delete;

    void freeNode();

    plist_t node = nullptr;
    bool owned = false;
};

// A property-list value over one libplist node. Copies share the node. A value inserted into a
// container (append, setDictItem) hands its node to the container's tree; views (dictItem,
// arrayItem) are valid only while their container lives. Nothing here throws: a type mismatch
// gives a neutral result and a parse failure a value without node.
class Plist
{
public:
    Plist();
    Plist(plist_t node, bool owned);

    static Plist null(bool owned);
    static Plist newDict(bool owned);
    static Plist newArray(bool owned);
    static Plist fromString(const QString &text, bool owned);
    static Plist fromDateTime(const QDateTime &dt, bool owned);
    static Plist fromByteArray(const QByteArray &bytes, bool owned);
    static Plist fromDouble(double value, bool owned);
    static Plist fromUInt64(quint64 value, bool owned);
    static Plist fromBool(bool value, bool owned);
    static Plist fromData(const QByteArray &bytes, bool owned);
    Plist copy(bool owned) const;

    plist_t node() const;
    // Out-parameter target for library calls that return a node; the node then belongs to this
    // value and all its copies.
    plist_t *nodeSlot() const;

    bool isNull() const;
    bool isBool() const;
    bool isUInt() const;
    bool isReal() const;
    bool isString() const;
    bool isArray() const;
    bool isDict() const;
    bool isDate() const;
    bool isData() const;

    bool toBool() const;
    quint64 toUInt64() const;
    double toDouble() const;
    QString toString() const;
    QDateTime toDateTime() const;
    QByteArray toByteArray() const;
    QString toXml() const;

    int dictSize() const;
    int arraySize() const;
    Plist dictItem(const QString &key) const;
    Plist arrayItem(int index) const;
    QMap<QString, Plist> toMap() const;

    Plist &append(Plist &item);
    Plist &setDictItem(const QString &key, Plist &value);
    void freeNode();

private:
    bool hasType(plist_type type) const;

    QSharedPointer<PlistNode> holder;
};
