#include "LongTextBox.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Characters that end a paragraph in a text document.
bool endsParagraph(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator
        || c == QChar(0xFDD0) || c == QChar(0xFDD1);
}

// Where the piece that starts at from ends (exclusive), at most pieceLength on: after the last
// blank before that, else before a character that does not finish a surrogate pair.
qsizetype pieceEnd(const QString &text, qsizetype from, qsizetype paragraphEnd, int pieceLength)
{
    if (paragraphEnd - from <= pieceLength)
        return paragraphEnd;
    const qsizetype limit = from + pieceLength;
    for (qsizetype i = limit; i > limit - pieceLength / 4; --i) {
        if (text.at(i - 1).isSpace())
            return i;
    }
    return text.at(limit).isLowSurrogate() ? limit - 1 : limit;
}

} // namespace

LongTextBox::LongTextBox(const QString &text, int visibleLines, QWidget *parent)
    : QPlainTextEdit(parent), whole(text)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // Each paragraph, and each piece of a long one, becomes a block of its own; the characters
    // that end a paragraph are left out (a document holds them as block ends).
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    qsizetype start = 0;
    for (;;) {
        qsizetype end = start;
        while (end < whole.size() && !endsParagraph(whole.at(end)))
            ++end;
        qsizetype piece = start;
        do {
            const qsizetype pieceStop = pieceEnd(whole, piece, end, pieceLength);
            if (!blockStarts.isEmpty())
                cursor.insertBlock();
            blockStarts.append(piece);
            cursor.insertText(whole.mid(piece, pieceStop - piece));
            piece = pieceStop;
        } while (piece < end);
        if (end >= whole.size())
            break;
        // "\r\n" ends one paragraph.
        start = end + 1;
        if (whole.at(end) == QLatin1Char('\r') && start < whole.size() && whole.at(start) == QLatin1Char('\n'))
            ++start;
        if (start == whole.size()) {
            cursor.insertBlock();
            blockStarts.append(start);
            break;
        }
    }
    cursor.endEditBlock();
    moveCursor(QTextCursor::Start);

    ensurePolished();
    const QMargins margins = contentsMargins();
    setFixedHeight(fontMetrics().lineSpacing() * visibleLines + margins.top() + margins.bottom()
                   + 2 * int(document()->documentMargin()));
}

LongTextBox::~LongTextBox() = default;

qsizetype LongTextBox::textOffset(int position) const
{
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid())
        return whole.size();
    return qMin(whole.size(), blockStarts.value(block.blockNumber()) + (position - block.position()));
}

QMimeData *LongTextBox::createMimeDataFromSelection() const
{
    const QTextCursor selection = textCursor();
    const qsizetype from = textOffset(selection.selectionStart());
    const qsizetype to = textOffset(selection.selectionEnd());
    auto *data = new QMimeData;
    data->setText(whole.mid(from, to - from));
    return data;
}
