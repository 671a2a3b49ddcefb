#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>

// Answers the modal message boxes that the code under test opens: it looks for one every few
// milliseconds, records what it showed and closes it with the chosen button (or Escape).
class ModalAnswerer : public QObject
{
public:
    struct Seen
    {
        QString title;
        QString text;
        Qt::TextFormat format = Qt::AutoText;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Qt::WindowFlags flags;
        QString styleSheet;
        bool modal = false;
        QList<QMessageBox::StandardButton> buttons;
        // The button that Enter presses, when the box named one.
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        // State of the widget that was active under the box when it appeared.
        bool parentFormVisible = false;
    };

    // answer QMessageBox::NoButton presses Escape.
    explicit ModalAnswerer(QMessageBox::StandardButton answer, QWidget *watchedForm = nullptr)
        : answer(answer), form(watchedForm)
    {
        connect(&timer, &QTimer::timeout, this, &ModalAnswerer::poll);
        timer.start(5);
    }

    QList<Seen> seen;
    // Runs while a box is still open, before it is answered.
    std::function<void(QMessageBox *)> onBox;

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || handled.contains(box))
            return;
        handled.append(box);
        Seen s;
        s.title = box->windowTitle();
        s.text = box->text();
        s.format = box->textFormat();
        s.icon = box->icon();
        s.flags = box->windowFlags();
        s.styleSheet = box->styleSheet();
        s.modal = box->isModal();
        for (QAbstractButton *b : box->buttons())
            s.buttons.append(box->standardButton(b));
        if (box->defaultButton())
            s.defaultButton = box->standardButton(box->defaultButton());
        s.parentFormVisible = form && form->isVisible();
        seen.append(s);
        if (onBox)
            onBox(box);
        if (answer == QMessageBox::NoButton) {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(box, &esc);
        } else if (QAbstractButton *b = box->button(answer)) {
            b->click();
        }
    }

    QMessageBox::StandardButton answer;
    QPointer<QWidget> form;
    QTimer timer;
    QList<QPointer<QMessageBox>> handled;
};
