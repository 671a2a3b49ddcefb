#pragma once

#include <QByteArray>

// The bytes of a text file with its byte-order mark dealt with: UTF-16 (little or big endian)
// with its mark becomes UTF-8, a UTF-8 mark is dropped, anything else is returned as it stands.
// Editors and exporters on Windows write both marks; left in place, a mark hides the first line.
QByteArray withoutByteOrderMark(const QByteArray &bytes);
