#pragma once

#include <QString>

#include <functional>

// The questions for a file name that the contact view and editor ask. They go through these
// functions so that tests can answer them; the default is Qt's standard file dialog.
using SaveFileChooser = std::function<QString(const QString &proposedPath)>;
using OpenFileChooser = std::function<QString(const QString &filter)>;

// Each returns the previous chooser; an empty function restores the standard dialog.
SaveFileChooser setSaveFileChooser(SaveFileChooser chooser);
OpenFileChooser setOpenFileChooser(OpenFileChooser chooser);

// An empty result means the user cancelled. GUI thread only.
QString chooseSaveFileName(const QString &proposedPath);
QString chooseOpenFileName(const QString &filter);
