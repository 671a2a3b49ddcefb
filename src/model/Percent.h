#pragma once

#include <QtGlobal>

// The progress bar's value for done of total units when this step fills span points from base
// on. Integer arithmetic: in floating point 29 of 100 truncates to 28. A wrong or missing total
// (a peer's announced count) keeps the value within the step.
inline int percentOf(qint64 done, qint64 total, int span = 100, int base = 0)
{
    if (total <= 0)
        return base;
    return base + int(qBound(qint64(0), done * span / total, qint64(span)));
}
