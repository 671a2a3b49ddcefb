/*
 * Runs the export test objects one after another under one QApplication with the English
 * translation loaded, and exits with the total count of failed test functions.
 */
#include <QApplication>
#include <QScopedPointer>
#include <QTest>
#include <QTranslator>

QObject *newTestVCardExport();
QObject *newTestTextExport();
QObject *newTestHtmlExport();
QObject *newTestExportThread();
QObject *newTestContactsPrinter();

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The messages are compared in English, as the program shows them.
    QTranslator translator;
    // If the translation cannot load, the run ends with 1 before any test starts.
    if (!translator.load(QStringLiteral(":/en.qm")))
        return 1;
    QCoreApplication::installTranslator(&translator);
    int failed = 0;
    for (auto make : {newTestVCardExport, newTestTextExport, newTestHtmlExport, newTestExportThread, newTestContactsPrinter}) {
        QScopedPointer<QObject> test(make());
        failed += QTest::qExec(test.data(), argc, argv);
    }
    return failed;
}
