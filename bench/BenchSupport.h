#pragma once

#include "ProgressForm.h"

#include <QByteArray>
#include <QString>

#include <sys/resource.h>

// What the benchmarks share.

// One vCard 3.0 card of the generated benchmark set (no photo): name, organisation, three
// phones, two e-mail addresses, an address, a web address, a birthday, an IM handle, a group
// and a note with escapes. Card i carries the name of nameIndex (its own number when negative)
// and its own phone numbers, so that cards sharing a name merge into one contact that collects
// the rows of all of them.
inline QByteArray generatedCard(int i, int nameIndex = -1)
{
    QByteArray note = "Met at the spring fair\\, talked about the garden.\\nCall back after the holidays.";
    return QStringLiteral(
               "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lastname%1;Firstname%1;Middle;Dr.;\r\n"
               "FN:Dr. Firstname%1 Middle Lastname%1\r\nORG:Company %2\\, Inc.;Sales;\r\nTITLE:Account manager\r\n"
               "TEL;TYPE=CELL:+1 555 %3\r\nTEL;TYPE=HOME,VOICE:+1 556 %3\r\nTEL;TYPE=WORK,FAX:+1 557 %3\r\n"
               "EMAIL;TYPE=INTERNET:firstname%1.lastname@example.com\r\n"
               "EMAIL;TYPE=INTERNET,WORK:f.lastname%1@company%2.example\r\n"
               "ADR;TYPE=HOME:;;%1 Main Street;Springfield;IL;62701;USA\r\n"
               "URL;TYPE=homepage:http://example.com/~user%1\r\nBDAY:1980-05-17\r\n"
               "X-IM;TYPE=skype:user.%1\r\nCATEGORIES:Customers\r\nNOTE:")
               .arg(nameIndex < 0 ? i : nameIndex)
               .arg(i % 97)
               .arg(i, 7, 10, QLatin1Char('0'))
               .toUtf8()
        + note + "\r\nEND:VCARD\r\n";
}

inline long peakMemoryMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Takes the reports of the thread without showing boxes.
class QuietForm : public ProgressForm
{
    Q_OBJECT
public:
    QuietForm() : ProgressForm(QStringLiteral("bench"), nullptr) {}
    QString result;

private slots:
    void updateProgress(QString, int, QString) {}
    void errorOccurred(QString err) { result = err; }
    void succeed(QString tipsStr) { result = tipsStr; }
};
