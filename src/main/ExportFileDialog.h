#pragma once

#include <QString>

#include <functional>

class QWidget;

// The save dialog of the main window's export. It goes through this function so that tests can
// answer it; the default is Qt's standard dialog. filters are joined with ";;"; the answer is
// the chosen path (empty when cancelled) and, in selectedFilter, the chosen filter.
using ExportFileDialog = std::function<QString(QWidget *parent, const QString &proposedPath,
                                               const QString &filters, QString *selectedFilter)>;

// Returns the previous dialog; an empty function restores the standard one. GUI thread only.
ExportFileDialog setExportFileDialog(ExportFileDialog dialog);
QString askExportFileName(QWidget *parent, const QString &proposedPath, const QString &filters,
                          QString *selectedFilter);
