// Time to show one large contact: in the contact view (a long note, a long phone number, many
// phones) and in the edit dialog (many phones, a long note). Each case builds the page, lays it
// out at the main window's size, paints it, scrolls to its end and paints again. Prints wall and
// processor seconds and the peak resident memory. Run by hand, on one core for the figures that
// count:  QT_QPA_PLATFORM=offscreen taskset -c 0 ./bench_views [case names]
#include "BenchSupport.h"
#include "ContactDisplayer.h"
#include "EditContactForm.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>

#include <ctime>

using namespace pim;

namespace {

Entity entity(const QVariantMap &values, qint64 id)
{
    Entity e(id, QStringLiteral("src-%1").arg(id));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        e.values.insert(it.key(), it.value());
    return e;
}

// Words of ordinary length, in lines of about lineLength characters (0: one paragraph).
QString longText(qsizetype size, int lineLength)
{
    static const QString words[] = {QStringLiteral("garden"), QStringLiteral("call"),
                                    QStringLiteral("after"), QStringLiteral("holidays"),
                                    QStringLiteral("spring"), QStringLiteral("fair")};
    QString text;
    text.reserve(size + 16);
    int column = 0;
    for (int i = 0; text.size() < size; ++i) {
        const QString &word = words[i % 6];
        if (lineLength > 0 && column + word.size() > lineLength) {
            text += QLatin1Char('\n');
            column = 0;
        } else if (i > 0) {
            text += QLatin1Char(' ');
            ++column;
        }
        text += word;
        column += int(word.size());
    }
    text.truncate(size);
    return text;
}

Contact contactWith(const QString &note, int phones, const QString &phoneValue = QString())
{
    Contact c(1, QString(), QStringLiteral("Ann Lee"));
    qint64 id = 0;
    c.entities[ENTITY_NAME] << entity({{"data1", "Ann Lee"}, {"data2", "Ann"}, {"data3", "Lee"}}, ++id);
    for (int i = 0; i < phones; ++i) {
        const QString number = phoneValue.isEmpty()
            ? QStringLiteral("+1 555 %1").arg(i, 7, 10, QLatin1Char('0'))
            : phoneValue;
        c.entities[ENTITY_PHONE] << entity({{"data1", number}, {"data2", 1 + i % 3}}, ++id);
    }
    if (!note.isNull())
        c.entities[ENTITY_NOTE] << entity({{"data1", note}}, ++id);
    return c;
}

void scrollToEnd(QWidget *root)
{
    for (QAbstractScrollArea *area : root->findChildren<QAbstractScrollArea *>())
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    if (auto *area = qobject_cast<QAbstractScrollArea *>(root))
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
}

struct Clock
{
    QElapsedTimer wall;
    std::clock_t cpu = std::clock();
    Clock() { wall.start(); }
    void report(const char *what) const
    {
        qInfo("%-28s %8.3f s wall %8.3f s cpu   peak %ld MiB", what, wall.nsecsElapsed() / 1e9,
              double(std::clock() - cpu) / CLOCKS_PER_SEC, peakMemoryMiB());
    }
};

void addCases()
{
    QTest::addColumn<Contact>("contact");
    const qsizetype mb = 1024 * 1024;
    QTest::newRow("note 1 MB paragraph") << contactWith(longText(mb, 0), 3);
    QTest::newRow("note 3 MB paragraph") << contactWith(longText(3 * mb, 0), 3);
    QTest::newRow("note 3 MB lines") << contactWith(longText(3 * mb, 70), 3);
    QTest::newRow("phone 3 MB") << contactWith(QString(), 1, longText(3 * mb, 0));
    QTest::newRow("5000 phones") << contactWith(QStringLiteral("short note"), 5000);
}

} // namespace

class BenchViews : public QObject
{
    Q_OBJECT

private slots:
    void view_data() { addCases(); }
    void view();
    void editor_data() { addCases(); }
    void editor();
};

// The right-hand pane of a maximised main window is about 390 x 540.
void BenchViews::view()
{
    QFETCH(Contact, contact);
    ContactDisplayer view(nullptr);
    view.resize(390, 540);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    Clock clock;
    view.setContact(&contact);
    QCoreApplication::processEvents();
    view.grab();
    clock.report("shown");
    scrollToEnd(&view);
    QCoreApplication::processEvents();
    view.grab();
    clock.report("scrolled to the end");
}

void BenchViews::editor()
{
    QFETCH(Contact, contact);
    Clock clock;
    {
        EditContactForm form(&contact, nullptr);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCoreApplication::processEvents();
        form.grab();
        clock.report("shown");
        scrollToEnd(&form);
        QCoreApplication::processEvents();
        form.grab();
        clock.report("scrolled to the end");
    }
    clock.report("closed");
}

QTEST_MAIN(BenchViews)
#include "BenchViews.moc"
