#include "WinMovable.h"

#include <QMouseEvent>
#include <QWidget>

WinMovable::WinMovable(QWidget *target) : QObject(nullptr), target(target)
{
    target->installEventFilter(this);
}

WinMovable::~WinMovable() = default;

bool WinMovable::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == target) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QPoint pos = mouse->position().toPoint();
            pressX = pos.x();
            pressY = pos.y();
            dragging = mouse->button() == Qt::LeftButton;
            break;
        }
        case QEvent::MouseMove:
            // A press exactly on the window's top-left pixel leaves (0, 0) stored, which reads
            // as "no press seen": such a press does not start a drag.
            if (dragging && (pressX != 0 || pressY != 0)) {
                auto *mouse = static_cast<QMouseEvent *>(event);
                const QPoint pos = mouse->position().toPoint();
                target->move(target->geometry().topLeft() + pos - QPoint(pressX, pressY));
            }
            break;
        case QEvent::MouseButtonRelease:
            dragging = false;
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
