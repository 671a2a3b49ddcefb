/*
 * Drives the application's message-box helpers without anyone at the screen. A ModalAnswerer
 * created in each test answers the box with the button it was given and records what that box
 * looked like in its seen list. askYesNo must return true only for Yes. The show helpers must each
 * show one plain-text, frameless, modal box titled with the product name and styled from the
 * application style sheet. Long texts must be shortened before display.
 */
#include "MessageBox.h"
#include "ModalAnswerer.h"
#include "StyleSheet.h"

#include <AppSettings.h>

#include <QTranslator>
#include <QtTest>

class TestMessageBox : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void askYesNoAnswers_data();
    void askYesNoAnswers();
    void boxKinds_data();
    void boxKinds();
    void errorTextIsWrappedAndPlain_data();
    void errorTextIsWrappedAndPlain();
    void longTextsAreCut_data();
    void longTextsAreCut();

private:
    // Kept as a member so it stays installed until cleanupTestCase removes it.
    QTranslator translator;
};

void TestMessageBox::initTestCase()
{
    // The fixed error wording is compared in English.
    QVERIFY(translator.load(QStringLiteral(":/en.qm")));
    QCoreApplication::installTranslator(&translator);
}

void TestMessageBox::cleanupTestCase()
{
    QCoreApplication::removeTranslator(&translator);
}

// Columns: the button the answerer presses, the default button asked of askYesNo, and the result
// askYesNo must return. As the row names show, NoButton as the answer stands for escape.
void TestMessageBox::askYesNoAnswers_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("defaultButton"); // asked for; Enter then presses it
    QTest::addColumn<bool>("expected");
    QTest::newRow("yes") << int(QMessageBox::Yes) << int(QMessageBox::NoButton) << true;
    QTest::newRow("no") << int(QMessageBox::No) << int(QMessageBox::NoButton) << false;
    QTest::newRow("escape") << int(QMessageBox::NoButton) << int(QMessageBox::NoButton) << false;
    QTest::newRow("yes, No by default") << int(QMessageBox::Yes) << int(QMessageBox::No) << true;
    QTest::newRow("escape, No by default") << int(QMessageBox::NoButton) << int(QMessageBox::No) << false;
    // Ok, which the box does not have, stands for Enter.
    QTest::newRow("enter, No by default") << int(QMessageBox::Ok) << int(QMessageBox::No) << false;
}

void TestMessageBox::askYesNoAnswers()
{
    QFETCH(int, answer);
    QFETCH(int, defaultButton);
    QFETCH(bool, expected);
    ModalAnswerer answerer{QMessageBox::StandardButton(answer)};
    // For the Enter row, a Return key press on the box replaces the button press, so the default
    // button decides the result: with No as default, askYesNo returns false.
    if (answer == QMessageBox::Ok)
        answerer.onBox = [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Return); };
    QCOMPARE(askYesNo(QStringLiteral("Delete it?"), QMessageBox::StandardButton(defaultButton)), expected);
    QCOMPARE(answerer.seen.size(), 1);
    const auto buttons = answerer.seen.first().buttons;
    // The box offers exactly two buttons, Yes and No, with a question icon.
    QCOMPARE(buttons.size(), 2);
    QVERIFY(buttons.contains(QMessageBox::Yes));
    QVERIFY(buttons.contains(QMessageBox::No));
    QCOMPARE(answerer.seen.first().icon, QMessageBox::Question);
    // With NoButton asked for, whatever default the box chooses is not checked.
    if (defaultButton != QMessageBox::NoButton)
        QCOMPARE(int(answerer.seen.first().defaultButton), defaultButton);
}

// kind chooses the helper to call: 0 warning, 1 information, anything else critical.
void TestMessageBox::boxKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("icon");
    QTest::newRow("warning") << 0 << int(QMessageBox::Warning);
    QTest::newRow("information") << 1 << int(QMessageBox::Information);
    QTest::newRow("critical") << 2 << int(QMessageBox::Critical);
}

void TestMessageBox::boxKinds()
{
    QFETCH(int, kind);
    QFETCH(int, icon);
    // The markup and ampersand must reach the box unchanged and be shown as plain text, not
    // rendered.
    const QString text = QStringLiteral("Some <b>text</b> & more");
    ModalAnswerer answerer(QMessageBox::Ok);
    switch (kind) {
    case 0: showWarning(text); break;
    case 1: showInformation(text); break;
    default: showCritical(text); break;
    }
    QCOMPARE(answerer.seen.size(), 1);
    const ModalAnswerer::Seen &s = answerer.seen.first();
    QCOMPARE(int(s.icon), icon);
    QCOMPARE(s.text, text);
    QCOMPARE(s.format, Qt::PlainText);
    // The title is the CONTACTS_PRODUCT_NAME macro from AppSettings.h.
    QCOMPARE(s.title, QStringLiteral(CONTACTS_PRODUCT_NAME));
    QVERIFY(s.flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(s.flags.testFlag(Qt::Dialog));
    QVERIFY(s.modal);
    QVERIFY(s.styleSheet.contains(QLatin1String("QPushButton")));
    // The box carries the application style sheet exactly as loaded from the resource, and that
    // sheet includes button rules.
    QCOMPARE(s.styleSheet, loadStyleSheet(QStringLiteral(":/res/style.css")));
    QCOMPARE(s.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
}

// Details that look like markup, contain %1-style markers, are empty, or hold non-ASCII text given
// as UTF-8 must all appear verbatim inside the wrapper. The marker row shows that no argument
// substitution runs over the detail.
void TestMessageBox::errorTextIsWrappedAndPlain_data()
{
    QTest::addColumn<QString>("detail");
    QTest::newRow("plain") << QStringLiteral("disk full");
    QTest::newRow("markup stays text") << QStringLiteral("<img src=x><a href='y'>phone</a>");
    QTest::newRow("markers stay text") << QStringLiteral("bad %1 and %2 value");
    QTest::newRow("empty") << QString();
    QTest::newRow("utf-8") << QString::fromUtf8("Ung\xc3\xbcltige Nummer");
}

void TestMessageBox::errorTextIsWrappedAndPlain()
{
    QFETCH(QString, detail);
    ModalAnswerer answerer(QMessageBox::Ok);
    showError(detail);
    QCOMPARE(answerer.seen.size(), 1);
    const ModalAnswerer::Seen &s = answerer.seen.first();
    QCOMPARE(s.icon, QMessageBox::Critical);
    QCOMPARE(s.format, Qt::PlainText);
    // The wrapper is a fixed lead-in naming the CONTACTS_SUPPORT_EMAIL macro, a blank line, then
    // the detail in double quotes. An empty detail leaves just the two quotes.
    const QString expected = QStringLiteral("An Error Occurred. Please contact ")
        + QStringLiteral(CONTACTS_SUPPORT_EMAIL) + QStringLiteral(" for help. \n\nError info:\"")
        + detail + QStringLiteral("\"");
    QCOMPARE(s.text, expected);
}

// Columns: whether showError or showWarning is used, the detail length, and the longest text
// allowed on screen. A 1500-character detail plus the wrapper fits within 1700 and is shown whole.
void TestMessageBox::longTextsAreCut_data()
{
    QTest::addColumn<bool>("error");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("shownAtMost");
    QTest::newRow("error detail of 200 000 characters") << true << 200000 << 2200;
    QTest::newRow("warning of 200 000 characters") << false << 200000 << 4001;
    QTest::newRow("error detail that fits") << true << 1500 << 1700;
}

void TestMessageBox::longTextsAreCut()
{
    // An error text that quotes a phone's or a file's data in full must not freeze the window
    // while the box lays it out.
    QFETCH(bool, error);
    QFETCH(int, size);
    QFETCH(int, shownAtMost);
    // A run of x characters of the requested length.
    const QString detail = QString(size, QLatin1Char('x'));
    ModalAnswerer answerer(QMessageBox::Ok);
    if (error)
        showError(detail);
    else
        showWarning(detail);
    QCOMPARE(answerer.seen.size(), 1);
    const QString shown = answerer.seen.first().text;
    // On failure the message reports the actual length shown.
    QVERIFY2(shown.size() <= shownAtMost, qPrintable(QString::number(shown.size())));
    if (error)
        QVERIFY(shown.endsWith(QLatin1Char('"')));
    if (size > 4000)
        QVERIFY(shown.contains(QChar(0x2026)));
    else
        QVERIFY(shown.contains(detail));
}

// Creates the application object the boxes need and runs each private slot in turn.
QTEST_MAIN(TestMessageBox)
#include "TestMessageBox.moc"
