/*
 * Shortens a text past the limit to its first characters followed by an ellipsis.
 */
#include "QuotedText.h"

QString quotedText(const QString &text, int limit)
{
    if (text.size() <= limit)
        return text;
    int keep = qMax(limit, 0);
    // A high surrogate at the last kept place would split a pair, so it is dropped too.
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QChar(0x2026);
}
