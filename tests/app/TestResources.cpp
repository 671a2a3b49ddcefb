#include <QApplication>
#include <QFile>
#include <QPixmap>
#include <QTranslator>
#include <QtTest>

// The resources that the code names must resolve in any program that links the library.
class TestResources : public QObject
{
    Q_OBJECT
private slots:
    void pathsResolve_data();
    void pathsResolve();
    void catalogueTranslates();
};

void TestResources::pathsResolve_data()
{
    QTest::addColumn<QString>("path");
    const QStringList paths = {
        QStringLiteral(":/en.qm"),
        QStringLiteral(":/res/style.css"),
        QStringLiteral(":res/style.css"),
    };
    for (const QString &path : paths)
        QTest::newRow(qPrintable(path)) << path;
}

void TestResources::pathsResolve()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    QVERIFY(file.size() > 0);
}

void TestResources::catalogueTranslates()
{
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/en.qm")));
    QCoreApplication::installTranslator(&translator);
    QCOMPARE(QCoreApplication::translate("ItemModelMainTree", "IDS_ROOT_DEVICE"),
             QStringLiteral("Devices"));
    // A key without an English text shows as written.
    QCOMPARE(QCoreApplication::translate("ItemModelMainTree", "IDS_NO_SUCH_KEY"),
             QStringLiteral("IDS_NO_SUCH_KEY"));
    QCoreApplication::removeTranslator(&translator);
}

QTEST_MAIN(TestResources)
#include "TestResources.moc"
