#pragma once

#include <QByteArray>

// Outside bytes (a file, a tool's output, a decoded field) end at their first NUL, as a C string
// would: the bytes before it, or all of them when there is none.
QByteArray upToNul(const QByteArray &bytes);
