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

private slots:
    void updateProgress(QString status, int curProgress, QString progressText)
    {
        Q_UNUSED(status)
        percents << curProgress;
        progressTexts << progressText;
    }
    void errorOccurred(QString err) { errors << err; }
    void succeed(QString tipsStr) { successes << tipsStr; }
};
