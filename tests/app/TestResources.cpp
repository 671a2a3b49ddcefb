/*
 * Checks that the resources the application refers to are built into it. Text files must open and
 * be non-empty, and every picture path must load as a QPixmap under both the ":res/" and ":/res/"
 * spellings. Every url() in the style sheet must load, icons made by actionIcon must lighten when
 * disabled, and the ":/en.qm" catalogue must translate keys. Each _data method builds one row per
 * path or key, and its paired test fetches one row at a time, so a failure names the exact
 * resource.
 */
#include "ActionIcon.h"
#include "IconLook.h"

#include <QFile>
#include <QPixmap>
#include <QRegularExpression>
#include <QTranslator>
#include <QtTest>

// The resources that the code names must resolve in any program that links the library.
class TestResources : public QObject
{
    Q_OBJECT
private slots:
    void textResourcesResolve_data();
    void textResourcesResolve();
    void picturesLoad_data();
    void picturesLoad();
    void styleSheetPicturesLoad();
    void disabledActionsLookDisabled_data();
    void disabledActionsLookDisabled();
    void catalogueTranslates_data();
    void catalogueTranslates();
};

void TestResources::textResourcesResolve_data()
{
    QTest::addColumn<QString>("path");
    // The row without the slash checks the spelling the code also uses for the style sheet.
    for (const char *path : {":/en.qm", ":/res/style.css", ":res/style.css"})
        QTest::newRow(path) << QString::fromLatin1(path);
}

void TestResources::textResourcesResolve()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    // A resource that opens but is empty would pass the open check alone.
    QVERIFY(file.size() > 0);
}

void TestResources::picturesLoad_data()
{
    QTest::addColumn<QString>("path");
    const char *const names[] = {
        "a2i.png", "add.png", "backup.png", "db2i.png", "del.png", "drop-arrow.png", "edit.png",
        "empty_contact.png", "exit.png", "export.png", "from_itunes.png", "group.png", "help.png",
        "i2i.png", "icon_android.png", "icon_database.png", "icon_databases.png",
        "icon_devices.png", "icon_iPhone.png", "import.png", "main-bg.png", "new_ct.png",
        "open_db_folder.png", "print.png", "remove.png", "search.png", "subwin-bg.png",
        "unmount.png", "iphone_setting1.jpg", "iTunes_setting1.jpg",
    };
    // The code names pictures both ways: ":res/x.png" and ":/res/x.png".
    for (const char *name : names) {
        const QString shortPath = QStringLiteral(":res/") + QLatin1String(name);
        const QString longPath = QStringLiteral(":/res/") + QLatin1String(name);
        // Each row is named by its own path, so a failure shows which spelling failed. The 30
        // names give 60 rows, plus ":/main_icon".
        QTest::newRow(qPrintable(shortPath)) << shortPath;
        QTest::newRow(qPrintable(longPath)) << longPath;
    }
    // An alias with no folder or extension.
    QTest::newRow(":/main_icon") << QStringLiteral(":/main_icon");
}

void TestResources::picturesLoad()
{
    QFETCH(QString, path);
    // A path that does not resolve, or bytes that do not decode, give a null pixmap.
    QPixmap picture(path);
    QVERIFY2(!picture.isNull(), qPrintable(path));
}

void TestResources::styleSheetPicturesLoad()
{
    QFile file(QStringLiteral(":/res/style.css"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString css = QString::fromLatin1(file.readAll());
    // This captures everything between "url(" and the first ")". For example,
    // "url(:/res/main-bg.png)" yields ":/res/main-bg.png".
    const QRegularExpression url(QStringLiteral("url\\(([^)]+)\\)"));
    int count = 0;
    // The count grows in the loop's step, so after the loop it equals the number of matches.
    for (auto it = url.globalMatch(css); it.hasNext(); ++count) {
        const QString path = it.next().captured(1);
        QVERIFY2(!QPixmap(path).isNull(), qPrintable(path));
    }
    // Adding or removing a url() in the style sheet changes this count, and it must be updated
    // here.
    QCOMPARE(count, 3);
}

void TestResources::disabledActionsLookDisabled_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("size");
    // Every picture of a menu, context-menu or tool-bar action, at tool-bar and menu size.
    for (const char *name : {"a2i", "backup", "db2i", "del", "edit", "exit", "export", "from_itunes",
                             "group", "help", "i2i", "import", "new_ct", "open_db_folder", "print",
                             "unmount"}) {
        // The 16 names at two sizes make 32 rows.
        for (int size : {58, 16})
            QTest::addRow("%s %d", name, size) << QStringLiteral(":res/%1.png").arg(QLatin1String(name)) << size;
    }
}

// A disabled action must not look usable: its picture loses every dark stroke.
void TestResources::disabledActionsLookDisabled()
{
    QFETCH(QString, path);
    QFETCH(int, size);
    // Both pixmaps come from the same icon, so the only difference between them is the mode.
    const QIcon icon = actionIcon(path);
    const QImage normal = icon.pixmap(size, QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(size, QIcon::Disabled).toImage();
    // The two images must be the same size, or their darkest values would not be comparable.
    QCOMPARE(disabled.size(), normal.size());
    // The message shows both values, normal first, so a failure tells how far the disabled one
    // fell short.
    const QString inks = QStringLiteral("%1 -> %2").arg(darkestInk(normal)).arg(darkestInk(disabled));
    // Two bounds must hold. For example, a normal value of 40 needs a disabled value of at least
    // 181. A normal value of 200 needs at least 230.
    QVERIFY2(darkestInk(disabled) > 180, qPrintable(inks));
    QVERIFY2(darkestInk(disabled) >= darkestInk(normal) + 30, qPrintable(inks));
}

void TestResources::catalogueTranslates_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("english");
    QTest::newRow("tree root") << "ItemModelMainTree" << "IDS_ROOT_DEVICE" << "Devices";
    QTest::newRow("second tree root") << "ItemModelMainTree" << "IDS_ROOT_LOCALDB"
                                      << "Local Databases";
    // A key without an English text shows as written.
    QTest::newRow("no text") << "ItemModelMainTree" << "IDS_NO_SUCH_KEY" << "IDS_NO_SUCH_KEY";
    // A second context, so the catalogue must hold more than the tree's keys.
    QTest::newRow("progress cancel") << "ProgressForm" << "Cancel" << "Cancel";
}

void TestResources::catalogueTranslates()
{
    QFETCH(QString, context);
    QFETCH(QString, key);
    QFETCH(QString, english);
    QTranslator translator;
    // Failing here keeps the "no text" row honest: without a catalogue, translate would return
    // every key unchanged.
    QVERIFY(translator.load(QStringLiteral(":/en.qm")));
    QCoreApplication::installTranslator(&translator);
    // translate takes the context and key as C strings. With no entry for them, it returns the key
    // itself.
    const QString text = QCoreApplication::translate(qPrintable(context), qPrintable(key));
    // Removed before the comparison, which returns early on failure, so no later row translates
    // through it.
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(text, english);
}

// QTEST_MAIN makes the GUI application that QPixmap needs and runs the slots in declaration order.
QTEST_MAIN(TestResources)
#include "TestResources.moc"
