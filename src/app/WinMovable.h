#pragma once

#include <QObject>

class QWidget;

// Lets the user drag a frameless window by pressing the left mouse button anywhere on it that
// does not take the mouse itself. Installs itself as the window's event filter and never
// consumes an event.
class WinMovable : public QObject
{
    Q_OBJECT
public:
    explicit WinMovable(QWidget *target);
    ~WinMovable() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *target;
    int pressX = 0;
    int pressY = 0;
    bool dragging = false;
};
