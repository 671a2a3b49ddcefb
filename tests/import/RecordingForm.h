#pragma once

#include "ProgressForm.h"

#include <QList>
#include <QStringList>

// A progress form that records what a worker reports instead of showing boxes. The reporters
// reach the slots by name, and the most derived class's slot of a name is the one called.
class RecordingForm : public ProgressForm
{
    Q_OBJECT
public:
    RecordingForm() : ProgressForm(QStringLiteral("test"), nullptr) {}

    QStringList progressTexts;
    QList<int> percents;
    QStringList successes;
    QStringList errors;
    // The report of this percentage presses Cancel; with the worker's run() called on the test's
    // own thread the report arrives at once, so the cancel lands at an exact record.
    int cancelAtPercent = -1;

private slots:
    void updateProgress(QString status, int curProgress, QString progressText)
    {
        Q_UNUSED(status)
        percents << curProgress;
        progressTexts << progressText;
        if (curProgress == cancelAtPercent)
            rejected = true;
    }
    void errorOccurred(QString err) { errors << err; }
    void succeed(QString tipsStr) { successes << tipsStr; }
};
