#pragma once

#include <QString>

#include <functional>

class QWidget;

// The file chooser of the import flow. Tests replace it, since a native dialog cannot be answered
// from a test: the function gets the parent, the starting folder and the filters (joined with
// ";;"), returns the chosen path (empty when cancelled) and sets *chosenFilter.
using OpenFileChooser =
    std::function<QString(QWidget *parent, const QString &folder, const QString &filters, QString *chosenFilter)>;

// Installs a chooser and returns the previous one; an empty function restores the standard dialog.
OpenFileChooser setOpenFileChooser(OpenFileChooser chooser);
QString chooseOpenFile(QWidget *parent, const QString &folder, const QString &filters, QString *chosenFilter);
