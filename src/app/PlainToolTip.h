#pragma once

#include <QString>

// Names and addresses come from phones and files: a tooltip shows them as the text they are,
// even when they look like markup that the tooltip would otherwise render.
QString plainToolTip(const QString &text);
