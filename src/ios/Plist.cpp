#include "Plist.h"

#include <cstdlib>
#include <limits>

namespace {

// Property-list dates count from 2001-01-01 00:00:00 UTC.
qint64 plistEpochMSecs()
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0, 0, 0), Qt::UTC).toMSecsSinceEpoch();
}

const char kBinaryMagic[] = "bplist00";
const int kBinaryMagicSize = 8;

// libplist keeps a date as a double but hands it out as 32-bit seconds: a date further than
// 2^31 seconds from its epoch comes out saturated. Its XML form still holds the date, so such
// a date is read back through that text (whole seconds are all it carries).
QDateTime dateFromXmlForm(plist_t node)
{
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    if (!xml)
        return QDateTime();
    const QString text = QString::fromUtf8(xml, int(length));
    plist_to_xml_free(xml);
    const QString open = QStringLiteral("<date>");
    const int begin = text.indexOf(open);
    const int end = text.indexOf(QStringLiteral("</date>"));
    if (begin < 0 || end < begin)
        return QDateTime();
    const QString iso = text.mid(begin + open.size(), end - begin - open.size()).trimmed();
    const QDateTime utc = QDateTime::fromString(iso, Qt::ISODate);
    return utc.isValid() ? utc.toLocalTime() : QDateTime();
}

// The counterpart for writing: plist_new_date takes 32-bit seconds only, the XML parser does not
// have that limit.
plist_t dateNodeFromXmlForm(const QDateTime &dt)
{
    const QByteArray xml = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                             "<plist version=\"1.0\"><date>")
        + dt.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toUtf8()
        + QByteArrayLiteral("</date></plist>");
    plist_t node = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &node);
    if (node && plist_get_node_type(node) != PLIST_DATE) {
        plist_free(node);
        node = nullptr;
    }
    return node;
}

} // namespace

PlistNode::~PlistNode()
{
    if (owned && node) {
        plist_free(node);
        node = nullptr;
    }
}

void PlistNode::freeNode()
{
    if (node) {
        plist_free(node);
        node = nullptr;
    }
}

Plist::Plist() : holder(new PlistNode(nullptr, true)) {}

Plist::Plist(plist_t node, bool owned) : holder(new PlistNode(node, owned)) {}

Plist Plist::null(bool owned)
{
    return Plist(nullptr, owned);
}

Plist Plist::newDict(bool owned)
{
    return Plist(plist_new_dict(), owned);
}

Plist Plist::newArray(bool owned)
{
    return Plist(plist_new_array(), owned);
}

Plist Plist::fromString(const QString &text, bool owned)
{
    return Plist(plist_new_string(text.toUtf8().constData()), owned);
}

Plist Plist::fromDateTime(const QDateTime &dt, bool owned)
{
    if (!dt.isValid())
        return Plist(nullptr, owned);
    const qint64 offset = dt.toMSecsSinceEpoch() - plistEpochMSecs();
    // Whole seconds, rounded down, so that a time before the epoch keeps its second.
    qint64 seconds = offset / 1000;
    if (offset % 1000 < 0)
        --seconds;
    if (seconds > std::numeric_limits<int32_t>::min() && seconds <= std::numeric_limits<int32_t>::max())
        return Plist(plist_new_date(int32_t(seconds), 0), owned);
    const QDateTime whole = QDateTime::fromMSecsSinceEpoch((plistEpochMSecs() + seconds * 1000), Qt::UTC);
    return Plist(dateNodeFromXmlForm(whole), owned);
}

Plist Plist::fromByteArray(const QByteArray &bytes, bool owned)
{
    return Plist(plist_new_data(bytes.constData(), uint64_t(bytes.size())), owned);
}

Plist Plist::fromDouble(double value, bool owned)
{
    return Plist(plist_new_real(value), owned);
}

Plist Plist::fromUInt64(quint64 value, bool owned)
{
    return Plist(plist_new_uint(value), owned);
}

Plist Plist::fromBool(bool value, bool owned)
{
    return Plist(plist_new_bool(value ? 1 : 0), owned);
}

Plist Plist::fromData(const QByteArray &bytes, bool owned)
{
    plist_t node = nullptr;
    if (bytes.size() > kBinaryMagicSize && bytes.startsWith(QByteArray(kBinaryMagic, kBinaryMagicSize)))
        plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &node);
    else
        plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &node);
    return Plist(node, owned);
}

Plist Plist::copy(bool owned) const
{
    return Plist(holder->node ? plist_copy(holder->node) : nullptr, owned);
}

plist_t Plist::node() const
{
    return holder->node;
}

plist_t *Plist::nodeSlot() const
{
    return &holder->node;
}

bool Plist::hasType(plist_type type) const
{
    return holder->node && plist_get_node_type(holder->node) == type;
}

bool Plist::isNull() const
{
    return !holder->node || plist_get_node_type(holder->node) == PLIST_NONE;
}

bool Plist::isBool() const { return hasType(PLIST_BOOLEAN); }
bool Plist::isUInt() const { return hasType(PLIST_UINT); }
bool Plist::isReal() const { return hasType(PLIST_REAL); }
bool Plist::isString() const { return hasType(PLIST_STRING); }
bool Plist::isArray() const { return hasType(PLIST_ARRAY); }
bool Plist::isDict() const { return hasType(PLIST_DICT); }
bool Plist::isDate() const { return hasType(PLIST_DATE); }
bool Plist::isData() const { return hasType(PLIST_DATA); }

bool Plist::toBool() const
{
    if (!isBool())
        return false;
    uint8_t value = 0;
    plist_get_bool_val(holder->node, &value);
    return value != 0;
}

quint64 Plist::toUInt64() const
{
    if (!isUInt())
        return 0;
    uint64_t value = 0;
    plist_get_uint_val(holder->node, &value);
    return value;
}

double Plist::toDouble() const
{
    if (!isReal())
        return 0.0;
    double value = 0.0;
    plist_get_real_val(holder->node, &value);
    return value;
}

QString Plist::toString() const
{
    if (!isString())
        return QString();
    char *value = nullptr;
    plist_get_string_val(holder->node, &value);
    if (!value)
        return QString();
    const QString text = QString::fromUtf8(value);
    free(value);
    return text;
}

QDateTime Plist::toDateTime() const
{
    if (!isDate())
        return QDateTime();
    int32_t seconds = 0;
    int32_t micro = 0;
    plist_get_date_val(holder->node, &seconds, &micro);
    if (seconds == std::numeric_limits<int32_t>::min() || seconds == std::numeric_limits<int32_t>::max())
        return dateFromXmlForm(holder->node);
    // libplist splits a negative date into seconds truncated toward zero and a positive
    // microsecond count: the fraction belongs on the side of the seconds' sign.
    const qint64 fraction = qint64(micro) / 1000;
    const qint64 offset = qint64(seconds) * 1000 + (seconds < 0 ? -fraction : fraction);
    return QDateTime::fromMSecsSinceEpoch(plistEpochMSecs() + offset);
}

QByteArray Plist::toByteArray() const
{
    if (!isData())
        return QByteArray();
    char *value = nullptr;
    uint64_t length = 0;
    plist_get_data_val(holder->node, &value, &length);
    if (!value)
        return QByteArray();
    const QByteArray bytes(value, int(length));
    free(value);
    return bytes;
}

QString Plist::toXml() const
{
    if (isNull())
        return QString();
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(holder->node, &xml, &length);
    if (!xml)
        return QString();
    const QString text = QString::fromUtf8(xml, int(length));
    plist_to_xml_free(xml);
    return text;
}

int Plist::dictSize() const
{
    return isDict() ? int(plist_dict_get_size(holder->node)) : 0;
}

int Plist::arraySize() const
{
    return isArray() ? int(plist_array_get_size(holder->node)) : 0;
}

Plist Plist::dictItem(const QString &key) const
{
    if (!isDict())
        return Plist(nullptr, false);
    return Plist(plist_dict_get_item(holder->node, key.toUtf8().constData()), false);
}

Plist Plist::arrayItem(int index) const
{
    if (!isArray() || index < 0 || index >= arraySize())
        return Plist(nullptr, false);
    return Plist(plist_array_get_item(holder->node, uint32_t(index)), false);
}

QMap<QString, Plist> Plist::toMap() const
{
    QMap<QString, Plist> map;
    if (!isDict())
        return map;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(holder->node, &iter);
    if (!iter)
        return map;
    for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(holder->node, iter, &key, &value);
        if (!key)
            break;
        map.insert(QString::fromUtf8(key), Plist(value ? plist_copy(value) : nullptr, true));
        free(key);
    }
    free(iter);
    return map;
}

Plist &Plist::append(Plist &item)
{
    if (isArray() && item.holder->node && item.holder != holder) {
        item.holder->owned = false;
        plist_array_append_item(holder->node, item.holder->node);
    }
    return *this;
}

Plist &Plist::setDictItem(const QString &key, Plist &value)
{
    if (isDict() && value.holder->node && value.holder != holder) {
        value.holder->owned = false;
        // Replaces (and frees) an item already stored under the key.
        plist_dict_set_item(holder->node, key.toUtf8().constData(), value.holder->node);
    }
    return *this;
}

void Plist::freeNode()
{
    holder->freeNode();
}
