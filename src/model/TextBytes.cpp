/*
 * Cuts a byte array at its first NUL, or returns it whole without one.
 */
#include "TextBytes.h"

QByteArray upToNul(const QByteArray &bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}
