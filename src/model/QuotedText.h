#pragma once

#include <QString>

// Outside data (a phone's answer, a line of a file, a tool's output) quoted in an error text is
// cut to a bounded piece: the message box that finally shows the text lays it out in full, and a
// few megabytes of it freeze the window for minutes.
constexpr int kQuotedTextLimit = 300;

// The text itself when it has at most limit characters; otherwise its first characters (never
// half of a surrogate pair) followed by "…".
QString quotedText(const QString &text, int limit = kQuotedTextLimit);
