#pragma once

#include "Contact.h"
#include "FileChooser.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGridLayout>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

// Small builders shared by the view and editor tests.
namespace views_test {

inline pim::Entity entity(const QVariantMap &values, qint64 id = 0, const QString &srcId = QString(""))
{
    pim::Entity e(id, srcId);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        e.values.insert(it.key(), it.value());
    return e;
}

inline QByteArray imageBytes(int width, int height, const char *format, QColor color = Qt::red)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Lets widgets scheduled with deleteLater go.
inline void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A left press and release sent to the widget itself (not through the window, where a widget
// scrolled out of view would miss it); then the widgets removed by the press go.
inline void pressAndRelease(QWidget *target)
{
    // Lay out what is pending first, so that the button has its size.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QPointF centre = QRectF(target->rect()).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, centre, target->mapToGlobal(centre), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }
    flushDeletes();
}

template <typename T>
T *at(QWidget *owner, int row, int column)
{
    auto *grid = static_cast<QGridLayout *>(owner->layout());
    QLayoutItem *item = grid->itemAtPosition(row, column);
    return item ? qobject_cast<T *>(item->widget()) : nullptr;
}

// Answers the file questions of the code under test for the lifetime of the guard.
struct ChooserGuard
{
    explicit ChooserGuard(const QString &answer)
    {
        setSaveFileChooser([this, answer](const QString &proposed) {
            asked.append(proposed);
            return answer;
        });
        setOpenFileChooser([this, answer](const QString &filter) {
            asked.append(filter);
            return answer;
        });
    }
    ~ChooserGuard()
    {
        setSaveFileChooser({});
        setOpenFileChooser({});
    }
    QStringList asked;
};

} // namespace views_test
