#pragma once

#include <QString>

// The application style sheet. The first call that can open the file at path reads it into a
// process-wide cache; every later call returns the cached text whatever path it is given.
// A file that cannot be read yields an empty text (Qt's default look) and the next call tries
// again. GUI thread only.
QString loadStyleSheet(const QString &path);
