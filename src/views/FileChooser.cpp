/*
 * Keeps one replaceable chooser per question in a function-local static created on first use. Each
 * choose function calls that chooser when it is set, and otherwise opens QFileDialog with no
 * parent and no caption.
 */
#include "FileChooser.h"

#include <QFileDialog>

namespace {
SaveFileChooser &saveChooser()
{
    static SaveFileChooser chooser;
    return chooser;
}

OpenFileChooser &openChooser()
{
    static OpenFileChooser chooser;
    return chooser;
}
} // namespace

SaveFileChooser setSaveFileChooser(SaveFileChooser chooser)
{
    // The new chooser is stored and the old one is returned, so a test can put the old one back
    // when it is done.
    return std::exchange(saveChooser(), std::move(chooser));
}

OpenFileChooser setOpenFileChooser(OpenFileChooser chooser)
{
    return std::exchange(openChooser(), std::move(chooser));
}

QString chooseSaveFileName(const QString &proposedPath)
{
    if (saveChooser())
        return saveChooser()(proposedPath);
    return QFileDialog::getSaveFileName(nullptr, QString(), proposedPath);
}

QString chooseOpenFileName(const QString &filter)
{
    if (openChooser())
        return openChooser()(filter);
    return QFileDialog::getOpenFileName(nullptr, QString(), QString(), filter);
}
