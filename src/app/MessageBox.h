#pragma once

#include <QMessageBox>
#include <QString>

// The program's message boxes: modal, frameless, styled with the application style sheet,
// draggable, titled with the product name. The text is always shown as plain text, so an
// error text that came from outside (a phone, a file, an exception) is never read as markup.
// GUI thread only.

// Shows a box with the buttons of the mask (Yes, No, Ok, Cancel, in that order) and returns the
// standard button that closed it. defaultButton, when one of the mask, is the one that Enter
// presses; otherwise Qt chooses.
int showMessageBox(QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons buttons,
                   QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// True only when the user answered Yes; No, Escape and closing the box give false. A question
// whose Yes loses something passes QMessageBox::No, so that Enter alone never says yes to it.
bool askYesNo(const QString &text, QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
void showWarning(const QString &text);
void showInformation(const QString &text);
void showCritical(const QString &text);

// Shows a caught failure: the detail (an exception's what() or a worker's error text) inside the
// catalogue text "IDS_ERROR_OCCUR_DESC_%1", which also names the support address.
void showError(const QString &detail);

// Short name for showInformation.
inline void showInfo(const QString &text)
{
    showInformation(text);
}
