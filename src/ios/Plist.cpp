#include "Plist.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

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

// A NUL inside a string or a key (a phone may send one, a file may hold one) ends the text there,
// as it ends a key for the library's own lookups. The library's copying getters abort the
// program on such a text, so every string and key is read through here.
QString textUpToNul(const char *text, quint64 length)
{
    if (!text)
        return QString();
    const void *nul = std::memchr(text, 0, size_t(length));
    const quint64 size = nul ? quint64(static_cast<const char *>(nul) - text) : length;
    return QString::fromUtf8(text, qsizetype(size));
}

// A key node has no safe getter: the copying one aborts on a key holding a NUL, and the ones
// that serialise a node trust its recorded length, which a copy made with the library's own
// plist_copy (libimobiledevice hands such copies out) no longer matches. Only the comparisons
// stop at the NUL, so the key is found through them: first among the keys seen lately, else one
// byte at a time by binary search over strncmp's order.
QByteArray keyBytes(plist_t keyNode)
{
    thread_local QList<QByteArray> recent;
    for (const QByteArray &candidate : std::as_const(recent)) {
        if (plist_key_val_compare(keyNode, candidate.constData()) == 0)
            return candidate;
    }
    QByteArray key;
    for (;;) {
        // Does the key end here? Compare with the prefix followed by its terminating NUL.
        if (plist_key_val_compare_with_size(keyNode, key.constData(), size_t(key.size()) + 1) == 0)
            break;
        int low = 1;
        int high = 255;
        key.append(char(0));
        while (low < high) {
            const int middle = (low + high) / 2;
            key[key.size() - 1] = char(middle);
            if (plist_key_val_compare_with_size(keyNode, key.constData(), size_t(key.size())) > 0)
                low = middle + 1;
            else
                high = middle;
        }
        key[key.size() - 1] = char(low);
    }
    if (recent.size() >= 64)
        recent.removeFirst();
    recent.append(key);
    return key;
}

QString keyText(plist_t keyNode)
{
    if (!keyNode || plist_get_node_type(keyNode) != PLIST_KEY)
        return QString();
    return QString::fromUtf8(keyBytes(keyNode));
}

// The library's own copy duplicates strings and keys with strdup but keeps their recorded
// length: a text holding a NUL comes out shorter than its length says, and the library later
// reads past it (writing the copy as XML, for one). Strings and keys are therefore copied as
// their text up to the NUL; every other leaf through the library.
plist_t copyNode(plist_t node)
{
    if (!node)
        return nullptr;
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        uint64_t length = 0;
        const char *text = plist_get_string_ptr(node, &length);
        return plist_new_string(textUpToNul(text, length).toUtf8().constData());
    }
    case PLIST_ARRAY: {
        plist_t array = plist_new_array();
        const uint32_t size = plist_array_get_size(node);
        for (uint32_t i = 0; i < size; ++i)
            plist_array_append_item(array, copyNode(plist_array_get_item(node, i)));
        return array;
    }
    case PLIST_DICT: {
        plist_t dict = plist_new_dict();
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        if (!iter)
            return dict;
        for (;;) {
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, nullptr, &value);
            if (!value)
                break;
            plist_dict_set_item(dict, keyText(plist_dict_item_get_key(value)).toUtf8().constData(),
                                copyNode(value));
        }
        free(iter);
        return dict;
    }
    default:
        return plist_copy(node);
    }
}

// Far above the few levels of any real property list, far below what overflows the stack of the
// library's recursive readers (a worker thread's stack included).
const int kMaxDepth = 512;

quint64 bigEndian(const uchar *p, int size)
{
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | p[i];
    return value;
}

// The library copies an object once for every reference to it, so a small file whose objects
// each refer twice to the next one becomes millions of nodes. What it would build is counted
// first: every node at about what the library spends on one, plus the bytes of its text or data.
// A real list comes to about its own size; the bound lies far above that and far below what
// exhausts the memory.
const quint64 kNodeCost = 128;
const quint64 kMaxExpandedCost = quint64(256) << 20;

// Walks the object table of a binary property list without recursion and tells whether its
// containers nest at most kMaxDepth deep and the tree the library would build from it stays
// within kMaxExpandedCost. Anything this walk cannot read (a reference out of range, an object
// that contains itself, a length or table outside the data) counts as too much: the library
// must not be the first to find out.
bool binaryWithinLimits(const QByteArray &bytes)
{
    const qint64 size = bytes.size();
    const int trailerSize = 32;
    if (size < kBinaryMagicSize + trailerSize)
        return true; // too short for the library to read anything
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const uchar *trailer = data + size - trailerSize;
    const int offsetSize = trailer[6];
    const int refSize = trailer[7];
    const quint64 objectCount = bigEndian(trailer + 8, 8);
    const quint64 top = bigEndian(trailer + 16, 8);
    const quint64 tableOffset = bigEndian(trailer + 24, 8);
    const quint64 end = quint64(size - trailerSize);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || objectCount == 0
        || top >= objectCount || tableOffset >= end
        || objectCount > (end - tableOffset) / quint64(offsetSize))
        return false;

    // Where the references of object `index` start and how many there are (0 for a leaf), and
    // how many bytes of text or data the object carries.
    struct Children
    {
        quint64 first = 0;
        quint64 count = 0;
        quint64 payload = 0;
        bool container = false;
        bool valid = true;
    };
    auto childrenOf = [&](quint64 index) {
        Children c;
        const quint64 offset = bigEndian(data + tableOffset + index * quint64(offsetSize), offsetSize);
        if (offset >= end) {
            c.valid = false;
            return c;
        }
        const uchar marker = data[offset];
        const int kind = marker >> 4;
        // Data, texts, arrays, sets and dictionaries carry a length; the other kinds are small.
        const bool container = kind == 0xA || kind == 0xB || kind == 0xC || kind == 0xD;
        if (!container && kind != 0x4 && kind != 0x5 && kind != 0x6)
            return c;
        quint64 count = marker & 0x0F;
        quint64 pos = offset + 1;
        if (count == 0x0F) {
            if (pos >= end || (data[pos] >> 4) != 0x1 || (data[pos] & 0x0F) > 3) {
                c.valid = false;
                return c;
            }
            const int intSize = 1 << (data[pos] & 0x0F);
            if (pos + 1 + quint64(intSize) > end) {
                c.valid = false;
                return c;
            }
            count = bigEndian(data + pos + 1, intSize);
            pos += 1 + quint64(intSize);
        }
        if (!container) {
            // UTF-16 text becomes up to three bytes of UTF-8 per unit.
            const quint64 unit = kind == 0x6 ? 2 : 1;
            if (count > (end - pos) / unit)
                c.valid = false;
            else
                c.payload = kind == 0x6 ? count * 3 : count;
            return c;
        }
        if (kind == 0xD)
            count *= 2;
        if (count > (end - pos) / quint64(refSize)) {
            c.valid = false;
            return c;
        }
        c.first = pos;
        c.count = count;
        c.container = true;
        return c;
    };

    enum : uchar { Unseen, Open, Done };
    std::vector<uchar> state(size_t(objectCount), Unseen);
    std::vector<int> depth(size_t(objectCount), 0);
    // The cost of an object with every object below it counted once per reference.
    std::vector<quint64> expanded(size_t(objectCount), 0);
    struct Frame
    {
        quint64 index;
        Children children;
        quint64 next;
        int deepest;
        quint64 cost;
    };
    std::vector<Frame> stack;
    auto open = [&](quint64 index) {
        const Children c = childrenOf(index);
        if (!c.valid || stack.size() >= size_t(kMaxDepth))
            return false;
        state[size_t(index)] = Open;
        stack.push_back({index, c, 0, 0, kNodeCost + c.payload});
        return true;
    };
    if (!open(top))
        return false;
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.cost > kMaxExpandedCost)
            return false;
        if (frame.next == frame.children.count) {
            const int own = frame.deepest + (frame.children.container ? 1 : 0);
            depth[size_t(frame.index)] = own;
            expanded[size_t(frame.index)] = frame.cost;
            state[size_t(frame.index)] = Done;
            const quint64 cost = frame.cost;
            stack.pop_back();
            if (!stack.empty()) {
                stack.back().deepest = qMax(stack.back().deepest, own);
                stack.back().cost += cost;
            }
            continue;
        }
        const quint64 child =
            bigEndian(data + frame.children.first + frame.next * quint64(refSize), refSize);
        ++frame.next;
        if (child >= objectCount)
            return false;
        switch (state[size_t(child)]) {
        case Done:
            frame.deepest = qMax(frame.deepest, depth[size_t(child)]);
            frame.cost += expanded[size_t(child)];
            break;
        case Open:
            return false; // contains itself
        default:
            if (!open(child))
                return false;
        }
    }
    return depth[size_t(top)] <= kMaxDepth && expanded[size_t(top)] <= kMaxExpandedCost;
}

bool startsAt(const QByteArray &bytes, qsizetype at, const char *word)
{
    const qsizetype length = qsizetype(std::strlen(word));
    return at + length <= bytes.size() && std::memcmp(bytes.constData() + at, word, size_t(length)) == 0;
}

// The same limit for the XML form, by a scan of its tags: comments, CDATA sections, processing
// instructions and declarations are skipped, every <dict> and <array> that is not empty opens a
// level, their end tags close one.
bool xmlDepthWithinLimit(const QByteArray &bytes)
{
    int depth = 0;
    qsizetype i = 0;
    for (;;) {
        i = bytes.indexOf('<', i);
        if (i < 0)
            return true;
        const char *skipTo = nullptr;
        if (startsAt(bytes, i, "<!--"))
            skipTo = "-->";
        else if (startsAt(bytes, i, "<![CDATA["))
            skipTo = "]]>";
        else if (startsAt(bytes, i, "<?"))
            skipTo = "?>";
        else if (startsAt(bytes, i, "<!"))
            skipTo = ">";
        if (skipTo) {
            const qsizetype after = bytes.indexOf(skipTo, i + 2);
            if (after < 0)
                return true;
            i = after + qsizetype(std::strlen(skipTo));
            continue;
        }
        const bool closing = startsAt(bytes, i, "</");
        const qsizetype name = i + (closing ? 2 : 1);
        const qsizetype close = bytes.indexOf('>', name);
        if (close < 0)
            return true;
        bool container = false;
        for (const char *word : {"dict", "array"}) {
            const qsizetype after = name + qsizetype(std::strlen(word));
            if (startsAt(bytes, name, word) && after < bytes.size()
                && (bytes.at(after) == '>' || bytes.at(after) == '/' || bytes.at(after) == ' '
                    || bytes.at(after) == '\t' || bytes.at(after) == '\r' || bytes.at(after) == '\n'))
                container = true;
        }
        if (container) {
            if (closing)
                depth = qMax(0, depth - 1);
            else if (bytes.at(close - 1) != '/' && ++depth > kMaxDepth)
                return false;
        }
        i = close + 1;
    }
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
    // The library reads nested containers by recursion: a crafted file nested deep enough
    // overflows the stack, so its depth is measured first; and a binary one, whose references
    // the library copies, is measured for the size of what it would build.
    plist_t node = nullptr;
    if (bytes.size() > kBinaryMagicSize && bytes.startsWith(QByteArray(kBinaryMagic, kBinaryMagicSize))) {
        if (binaryWithinLimits(bytes))
            plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &node);
    } else if (xmlDepthWithinLimit(bytes)) {
        plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &node);
    }
    return Plist(node, owned);
}

Plist Plist::copy(bool owned) const
{
    return Plist(copyNode(holder->node), owned);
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
    uint64_t length = 0;
    const char *value = plist_get_string_ptr(holder->node, &length);
    return textUpToNul(value, length);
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
        // Asking the iterator for the key would copy it through the aborting getter.
        plist_t value = nullptr;
        plist_dict_next_item(holder->node, iter, nullptr, &value);
        if (!value)
            break;
        map.insert(keyText(plist_dict_item_get_key(value)), Plist(copyNode(value), true));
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
