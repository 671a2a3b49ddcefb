#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

// The icon of a menu or tool-bar action from one of the program's pictures, with a disabled
// form of its own. The style's disabled form only turns the picture grey, and a picture that is
// grey already (the printer) then looks the same enabled or not; the form made here is pale and
// faded, so that an action that cannot be used never looks as if it could. GUI thread only.
QIcon actionIcon(const QString &path);

// The disabled form of a picture: every pixel grey, lightened into the upper part of the range
// and made half transparent.
QImage disabledForm(const QImage &picture);
