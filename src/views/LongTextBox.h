#pragma once

#include <QList>
#include <QPlainTextEdit>
#include <QString>

// A read-only box for text too long for a label (a label lays out its whole text at once, and
// again for every width its layout tries: a note of a few megabytes took minutes). The box
// scrolls inside itself and lays out only the paragraphs it shows. A long paragraph is held as
// pieces of a few thousand characters, each ending where a line may wrap, so that no piece needs
// the whole paragraph laid out; the text is never changed, and a copy gives exactly the
// characters selected. GUI thread only.
class LongTextBox : public QPlainTextEdit
{
    Q_OBJECT
public:
    // Longest piece of a paragraph laid out as one.
    static const int pieceLength = 2000;

    LongTextBox(const QString &text, int visibleLines, QWidget *parent);
    ~LongTextBox() override;

    // The text as given.
    const QString &text() const { return whole; }

protected:
    QMimeData *createMimeDataFromSelection() const override;

private:
    // Where a document position stands in the text.
    qsizetype textOffset(int position) const;

    QString whole;
    // Offset in the text of each block's first character, by block number.
    QList<qsizetype> blockStarts;
};
