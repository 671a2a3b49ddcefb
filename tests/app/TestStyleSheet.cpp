/*
 * Checks loadStyleSheet's process-wide cache through slots run in declaration order. A missing
 * file leaves the cache empty. The first file read is cut at its NUL byte and kept. Every later
 * call returns that kept text.
 */
#include "StyleSheet.h"

#include <QtTest>

// The cache is process-wide, so these cases run in order in a program of their own.
class TestStyleSheet : public QObject
{
    Q_OBJECT
private slots:
    void missingFileLeavesCacheEmpty();
    void textStopsAtNulByte();
    void laterCallsReturnCachedText();
};

void TestStyleSheet::missingFileLeavesCacheEmpty()
{
    QVERIFY(loadStyleSheet(QStringLiteral(TEST_DATA_DIR "/no-such-file.css")).isEmpty());
}

void TestStyleSheet::textStopsAtNulByte()
{
    QCOMPARE(loadStyleSheet(QStringLiteral(TEST_DATA_DIR "/nul-inside.css")),
             QStringLiteral("QLabel { color: #123456; }\n"));
}

void TestStyleSheet::laterCallsReturnCachedText()
{
    // The expected text is the one read from nul-inside.css, not the resource's: once the cache
    // holds text, the path given is not read. Even a null path returns it.
    QCOMPARE(loadStyleSheet(QStringLiteral(":/res/style.css")),
             QStringLiteral("QLabel { color: #123456; }\n"));
    QCOMPARE(loadStyleSheet(QString()), QStringLiteral("QLabel { color: #123456; }\n"));
}

QTEST_MAIN(TestStyleSheet)
#include "TestStyleSheet.moc"
