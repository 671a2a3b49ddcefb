/*
 * Runs the test objects from the three factories one after another, deleting each afterwards, and
 * exits with the sum of their failure counts.
 */
#include <QCoreApplication>
#include <QScopedPointer>
#include <QTest>

QObject *newTestVCardParser();
QObject *newTestVCard();
QObject *newTestCsvRow();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int failed = 0;
    for (auto make : {newTestVCardParser, newTestVCard, newTestCsvRow}) {
        QScopedPointer<QObject> test(make());
        failed += QTest::qExec(test.data(), argc, argv);
    }
    return failed;
}
