/*
 * Converts between Qt JSON values and Plist trees, so tests can write and compare property lists
 * as JSON. plistFromJson walks the JSON recursively: strings, bools and numbers map directly, a
 * single-key {"$date"} or {"$data"} object becomes a date or data, and any other object becomes a
 * dictionary. plistToJson walks a Plist back into the same JSON form. Only the outermost value
 * takes the caller's owned flag; every child is built with owned false before it is appended or
 * set.
 */
#pragma once

#include "Plist.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

// Property lists written as JSON in tests, in the simulator's form: {"$date": "...Z"} and
// {"$data": "<base64>"} stand for dates and data, numbers for unsigned integers.
inline Plist plistFromJson(const QJsonValue &value, bool owned)
{
    if (value.isString())
        return Plist::fromString(value.toString(), owned);
    if (value.isBool())
        return Plist::fromBool(value.toBool(), owned);
    // Every JSON number becomes an unsigned integer; toInteger gives 0 for a number with a
    // fraction, and a negative value wraps when cast to quint64.
    if (value.isDouble())
        return Plist::fromUInt64(quint64(value.toInteger()), owned);
    if (value.isArray()) {
        Plist array = Plist::newArray(owned);
        for (const QJsonValue &element : value.toArray()) {
            // Children are created with owned false; only the root gets the caller's flag.
            Plist item = plistFromJson(element, false);
            array.append(item);
        }
        return array;
    }
    // Objects land here, and so do null and undefined, since toObject() on them gives an empty
    // object; an empty object therefore becomes an empty dictionary.
    const QJsonObject object = value.toObject();
    // The date form is recognised only when $date is the sole key; {"$date": ..., "x": 1} becomes
    // a dictionary with a "$date" string item.
    if (object.size() == 1 && object.contains(QStringLiteral("$date")))
        return Plist::fromDateTime(QDateTime::fromString(object.value(QStringLiteral("$date")).toString(), Qt::ISODateWithMs),
                                   owned);
    if (object.size() == 1 && object.contains(QStringLiteral("$data")))
        return Plist::fromByteArray(QByteArray::fromBase64(object.value(QStringLiteral("$data")).toString().toLatin1()),
                                    owned);
    Plist dict = Plist::newDict(owned);
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        Plist item = plistFromJson(it.value(), false);
        dict.setDictItem(it.key(), item);
    }
    return dict;
}

inline QJsonValue plistToJson(const Plist &value)
{
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool();
    // Unsigned integers are converted to qint64, the widest integer QJsonValue takes.
    if (value.isUInt())
        return qint64(value.toUInt64());
    if (value.isReal())
        return value.toDouble();
    // Dates are turned to UTC and written without milliseconds, e.g. {"$date":
    // "2001-01-01T00:00:00Z"}, the form the tests compare against.
    if (value.isDate())
        return QJsonObject{{QStringLiteral("$date"), value.toDateTime().toUTC().toString(Qt::ISODate)}};
    if (value.isData())
        return QJsonObject{{QStringLiteral("$data"), QString::fromLatin1(value.toByteArray().toBase64())}};
    if (value.isArray()) {
        QJsonArray array;
        for (int i = 0; i < value.arraySize(); ++i)
            array.append(plistToJson(value.arrayItem(i)));
        return array;
    }
    if (value.isDict()) {
        QJsonObject object;
        // Keys come from toMap in the map's order; QJsonObject orders its keys itself, so the
        // order does not change the result.
        const QMap<QString, Plist> items = value.toMap();
        for (auto it = items.cbegin(); it != items.cend(); ++it)
            object.insert(it.key(), plistToJson(it.value()));
        return object;
    }
    // Any other kind of node becomes a null JSON value.
    return QJsonValue();
}
