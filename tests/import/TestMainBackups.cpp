#include <QApplication>
#include <QScopedPointer>
#include <QTest>
#include <QTranslator>

#include <ctime>

QObject *newTestITunesMapping();
QObject *newTestITunesImportThread();
QObject *newTestBackupThread();
QObject *newTestDataSourceSelForm();

int main(int argc, char **argv)
{
    // Dates are converted to local time: a zone nine hours ahead of UTC, without summer time,
    // shows a conversion done in UTC by mistake. The rule is spelt out so that no zone data is needed.
    qputenv("TZ", "JST-9");
    tzset();
    QApplication app(argc, argv);
    // The messages are compared in English, as the program shows them.
    QTranslator translator;
    if (!translator.load(QStringLiteral(":/en.qm")))
        return 1;
    QCoreApplication::installTranslator(&translator);
    int failed = 0;
    for (auto make : {newTestITunesMapping, newTestITunesImportThread, newTestBackupThread,
                      newTestDataSourceSelForm}) {
        QScopedPointer<QObject> test(make());
        failed += QTest::qExec(test.data(), argc, argv);
    }
    return failed;
}
