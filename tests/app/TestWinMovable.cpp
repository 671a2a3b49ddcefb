/*
 * Checks WinMovable, which lets a frameless window be dragged with the left mouse button. Events
 * sent straight to a CountingWindow test several things: a left press and move shift the window by
 * the pointer's travel, other buttons do not, and a release ends the drag. They also test that the
 * window's own handlers still get every event. Simulated clicks through QTest check that a child
 * button still clicks, and that ProgressForm and the warning box can be dragged by one of their
 * labels.
 */
#include "MessageBox.h"
#include "ProgressForm.h"
#include "WinMovable.h"

#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>

namespace {

// A frameless window that counts the mouse events that reach it.
class CountingWindow : public QWidget
{
public:
    // A top-level window without a frame, like the windows WinMovable is attached to.
    CountingWindow() : QWidget(nullptr, Qt::Dialog | Qt::FramelessWindowHint) {}
    // The three counters are read after the events are sent, to show the window's handlers got
    // each event.
    int presses = 0;
    int moves = 0;
    int releases = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void mouseMoveEvent(QMouseEvent *) override { ++moves; }
    void mouseReleaseEvent(QMouseEvent *) override { ++releases; }
};

void sendMouse(QWidget *w, QEvent::Type type, QPoint local, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    // The global position is computed when the event is sent. After the window has moved, the same
    // local point therefore maps to a new global point.
    QMouseEvent event(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons,
                      Qt::NoModifier);
    // The event is delivered at once, not through the window system, so the next line already sees
    // its effect.
    QApplication::sendEvent(w, &event);
}

// Drags a window by a point of one of its labels through the window system, as a user would:
// the label does not take the press, so it reaches the window. Returns how far the window went.
QPoint dragByLabel(QLabel *label)
{
    QWidget *window = label->window();
    const QPoint start = window->geometry().topLeft();
    // From (10, 5) to (40, 25) is a travel of (30, 20), the shift both callers expect.
    QTest::mousePress(label, Qt::LeftButton, Qt::NoModifier, QPoint(10, 5));
    QTest::mouseMove(label, QPoint(40, 25));
    QTest::mouseRelease(label, Qt::LeftButton, Qt::NoModifier, QPoint(40, 25));
    return window->geometry().topLeft() - start;
}

} // namespace

class TestWinMovable : public QObject
{
    Q_OBJECT
private slots:
    void drag_data();
    void drag();
    void releaseEndsDrag();
    void buttonInsideStillClicks();
    void progressFormDragsByItsText();
    void messageBoxDragsByItsIcon();
};

void TestWinMovable::drag_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("moveTo");
    QTest::addColumn<QPoint>("expectedShift");
    // (30, 27) - (10, 12) = (20, 15). The next row gives (45, 20) - (50, 40) = (-5, -20).
    QTest::newRow("left drags") << int(Qt::LeftButton) << QPoint(10, 12) << QPoint(30, 27)
                                << QPoint(20, 15);
    QTest::newRow("left drags backwards") << int(Qt::LeftButton) << QPoint(50, 40) << QPoint(45, 20)
                                          << QPoint(-5, -20);
    QTest::newRow("right does not drag") << int(Qt::RightButton) << QPoint(10, 12)
                                         << QPoint(30, 27) << QPoint(0, 0);
    QTest::newRow("middle does not drag") << int(Qt::MiddleButton) << QPoint(10, 12)
                                          << QPoint(30, 27) << QPoint(0, 0);
}

void TestWinMovable::drag()
{
    QFETCH(int, button);
    QFETCH(QPoint, press);
    QFETCH(QPoint, moveTo);
    QFETCH(QPoint, expectedShift);

    CountingWindow window;
    WinMovable mover(&window);
    window.setGeometry(200, 150, 300, 200);
    window.show();
    // The window must be shown at its place before its starting corner is read.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint start = window.geometry().topLeft();

    const auto b = Qt::MouseButton(button);
    // On a press, the button pressed is also the only button held.
    sendMouse(&window, QEvent::MouseButtonPress, press, b, b);
    // A move carries no button of its own, only the one still held.
    sendMouse(&window, QEvent::MouseMove, moveTo, Qt::NoButton, b);
    QCOMPARE(window.geometry().topLeft(), start + expectedShift);
    // The point grabbed stays under the pointer: a second move relative to the moved window.
    if (!expectedShift.isNull()) {
        // This local point maps through the already moved window. Its global point is start +
        // shift + press + (3, 4), so keeping the grabbed point under the pointer moves the window
        // by a further (3, 4).
        sendMouse(&window, QEvent::MouseMove, press + QPoint(3, 4), Qt::NoButton, b);
        QCOMPARE(window.geometry().topLeft(), start + expectedShift + QPoint(3, 4));
    }
    sendMouse(&window, QEvent::MouseButtonRelease, moveTo, b, Qt::NoButton);

    // Nothing was swallowed on the way.
    QCOMPARE(window.presses, 1);
    // At least one move, because the second move is sent only for rows that drag.
    QVERIFY(window.moves >= 1);
    QCOMPARE(window.releases, 1);
}

void TestWinMovable::releaseEndsDrag()
{
    CountingWindow window;
    WinMovable mover(&window);
    window.setGeometry(200, 150, 300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint start = window.geometry().topLeft();

    sendMouse(&window, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    sendMouse(&window, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::LeftButton, Qt::NoButton);
    // A move with no button held after the release must not shift the window.
    sendMouse(&window, QEvent::MouseMove, QPoint(60, 60), Qt::NoButton, Qt::NoButton);
    QCOMPARE(window.geometry().topLeft(), start);
}

void TestWinMovable::buttonInsideStillClicks()
{
    QWidget window(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
    WinMovable mover(&window);
    auto *button = new QPushButton(QStringLiteral("OK"), &window);
    button->setGeometry(20, 20, 80, 24);
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint start = window.geometry().topLeft();

    QSignalSpy clicked(button, &QPushButton::clicked);
    // The click lands inside the button, which takes the press itself. The window must stay put
    // while clicked fires once.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(window.geometry().topLeft(), start);
}

void TestWinMovable::progressFormDragsByItsText()
{
    ProgressForm form(QString(), nullptr);
    form.move(200, 150);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The status label is found by its object name. The drag goes through it to the form.
    auto *status = form.findChild<QLabel *>(QStringLiteral("lbStatus"));
    QVERIFY(status);
    QCOMPARE(dragByLabel(status), QPoint(30, 20));
}

void TestWinMovable::messageBoxDragsByItsIcon()
{
    const QString text = QStringLiteral("Drag me");
    QPoint shift;
    QTimer poll;
    // showWarning blocks in a modal loop. A timer firing every 5 ms looks for the box and stops
    // once it finds it visible.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        if (QTest::qWaitForWindowExposed(box)) {
            // The text itself is selectable with the mouse, so the box is grabbed by its icon.
            for (QLabel *label : box->findChildren<QLabel *>()) {
                // A label with a pixmap is taken as the icon. If several had one, shift would hold
                // the last drag.
                if (!label->pixmap().isNull())
                    shift = dragByLabel(label);
            }
        }
        // Clicking OK ends the modal loop so showWarning returns. This happens even when exposure
        // failed, in which case shift stays (0, 0) and the comparison below fails.
        box->button(QMessageBox::Ok)->click();
    });
    poll.start(5);
    showWarning(text);
    // (30, 20) is dragByLabel's travel.
    QCOMPARE(shift, QPoint(30, 20));
}

// A test program of its own; the slots run in declaration order.
QTEST_MAIN(TestWinMovable)
#include "TestWinMovable.moc"
