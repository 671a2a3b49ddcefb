/*
 * Runs adb as a child process for each request and turns its text output into sets, maps or
 * exceptions. Every command builds an argument list and goes through run, directly for install
 * with its longer time-out and through execute otherwise. run checks the cancel callback, starts
 * the process, then polls it in short slices, killing it on cancel or time-out. Output is read as
 * Latin-1 up to the first NUL, with stderr placed before stdout. The static parsers work on
 * trimmed lines from trimmedLines and need no instance.
 */
#include "AdbClient.h"

#include "QuotedText.h"
#include "TextBytes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>

#include <stdexcept>

namespace {

const int kDefaultTimeoutMsecs = 30000;
const int kDefaultInstallTimeoutMsecs = 180000;
// How often a running command looks at the cancel request.
const int kSliceMsecs = 100;

// adb's output is bytes; a NUL ends the text as it always did for this tool's callers.
QString latin1UpToNul(const QByteArray &bytes)
{
    return QString::fromLatin1(upToNul(bytes));
}

// Blank lines stay in the list as empty strings, so every parser must skip them by its own test.
QStringList trimmedLines(const QString &text)
{
    QStringList lines;
    // QTextStream takes a non-const QString pointer, hence the local copy of the const argument.
    QString copy = text;
    QTextStream stream(&copy, QIODevice::ReadOnly);
    QString line;
    while (stream.readLineInto(&line))
        lines << line.trimmed();
    return lines;
}

} // namespace

AdbClient::AdbClient()
    : program(QStringLiteral("adb")),
      timeoutMsecs(kDefaultTimeoutMsecs),
      installTimeoutMsecs(kDefaultInstallTimeoutMsecs)
{
}

void AdbClient::setTimeouts(int msecs, int installMsecs)
{
    timeoutMsecs = msecs;
    installTimeoutMsecs = installMsecs;
}

void AdbClient::setCancelCheck(simpleprotocol::CancelCheck check)
{
    cancelled = std::move(check);
}

QString AdbClient::execute(const QStringList &args, bool throwOnStderr)
{
    return run(args, throwOnStderr, timeoutMsecs);
}

QString AdbClient::run(const QStringList &args, bool throwOnStderr, int msecs)
{
    // A cancelled flow starts nothing more on the phone.
    if (cancelled && cancelled())
        throw simpleprotocol::Cancelled();
    // Made here, on the calling thread: a QProcess belongs to the thread that created it.
    QProcess process;
    // A failure to launch is not thrown here; it surfaces through waitForStarted just below.
    process.start(program, args, QIODevice::ReadWrite);
    // A tool that is missing or cannot be run is a failure to say, not an empty answer: an empty
    // device list or package list would send the caller on with nothing to show for it.
    if (!process.waitForStarted(msecs)) {
        throw std::runtime_error(
            QCoreApplication::translate("AdbClient", "IDS_ADB_NOT_STARTED_%1")
                .arg(process.errorString())
                .toStdString());
    }
    // Awaited in slices, so that a cancel request ends a run that may take half a minute.
    QElapsedTimer clock;
    clock.start();
    // Waits up to 5 s after kill so the process has ended before the exception unwinds and
    // destroys the QProcess.
    auto stop = [&process] {
        process.kill();
        process.waitForFinished(5000);
    };
    // waitForFinished also returns false for a process that has already stopped, so the state test
    // ends the loop instead of spinning until the time-out.
    while (!process.waitForFinished(kSliceMsecs) && process.state() != QProcess::NotRunning) {
        if (cancelled && cancelled()) {
            stop();
            throw simpleprotocol::Cancelled();
        }
        // The clock starts after waitForStarted, so a run can take up to msecs to start plus msecs
        // to finish. The message rounds up to whole seconds: 30000 gives 30 and 1500 gives 2.
        if (clock.elapsed() >= msecs) {
            stop();
            throw std::runtime_error(
                QCoreApplication::translate("AdbClient", "IDS_ADB_TIMEOUT_%1_%2")
                    .arg(args.join(QLatin1Char(' ')))
                    .arg((msecs + 999) / 1000)
                    .toStdString());
        }
    }
    const QString err = latin1UpToNul(process.readAllStandardError());
    const QString out = latin1UpToNul(process.readAllStandardOutput());
    // With throwOnStderr, any stderr text fails the run even on exit code 0.
    if (!err.isEmpty() && throwOnStderr)
        throw std::runtime_error(quotedText(err).toStdString());
    // Both streams are kept, stderr first: err "warn" and out "ok" give "warn\nok".
    const QString text = err.isEmpty() ? out : QStringLiteral("%0\n%1").arg(err, out);
    // A run that failed says so by its exit code even when its output looks harmless.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (!text.trimmed().isEmpty())
            throw std::runtime_error(quotedText(text).toStdString());
        throw std::runtime_error(
            QCoreApplication::translate("AdbClient", "IDS_ADB_FAILED_%1_%2")
                .arg(args.join(QLatin1Char(' ')))
                .arg(process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1)
                .toStdString());
    }
    return text;
}

QMap<QString, QString> AdbClient::parseDeviceStates(const QString &text)
{
    // Static, so the pattern is compiled once for all calls.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QMap<QString, QString> states;
    bool listing = false;
    for (const QString &line : trimmedLines(text)) {
        if (!listing) {
            // Lines before the header are skipped, and the header match ignores case.
            listing = line.compare(QLatin1String("List of devices attached"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const QStringList words = line.split(blanks, Qt::SkipEmptyParts);
        // A line such as "emulator-5554 device" gives key emulator-5554 and value device. A
        // repeated serial keeps its last state, because QMap::insert replaces.
        if (words.size() >= 2)
            states.insert(words.at(0), words.at(1));
    }
    return states;
}

QSet<QString> AdbClient::parseDevices(const QString &text)
{
    QSet<QString> serials;
    const QMap<QString, QString> states = parseDeviceStates(text);
    for (auto it = states.cbegin(); it != states.cend(); ++it) {
        if (it.value() == QLatin1String("device"))
            serials.insert(it.key());
    }
    return serials;
}

QSet<QString> AdbClient::parsePackages(const QString &text)
{
    const QLatin1String prefix("package:");
    QSet<QString> packages;
    for (const QString &line : trimmedLines(text)) {
        // "package:com.example.app" gives "com.example.app".
        if (line.startsWith(prefix))
            packages.insert(line.mid(prefix.size()).trimmed());
    }
    return packages;
}

bool AdbClient::hasSuccessLine(const QString &text)
{
    for (const QString &line : trimmedLines(text)) {
        // Only a whole line counts, so "Success" inside a longer line does not.
        if (line.compare(QLatin1String("Success"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool AdbClient::hasErrorLine(const QString &text)
{
    for (const QString &line : trimmedLines(text)) {
        // Lowering the line first lets "Error:" and "ERROR:" match as well.
        if (line.toLower().startsWith(QLatin1String("error:")))
            return true;
    }
    return false;
}

QSet<QString> AdbClient::devices()
{
    return parseDevices(execute({QStringLiteral("devices")}, true));
}

QMap<QString, QString> AdbClient::deviceStates()
{
    return parseDeviceStates(execute({QStringLiteral("devices")}, true));
}

QSet<QString> AdbClient::installedPackages(const QString &serial)
{
    return parsePackages(execute({QStringLiteral("-s"), serial, QStringLiteral("shell"),
                                  QStringLiteral("pm"), QStringLiteral("-l")},
                                 true));
}

void AdbClient::install(const QString &serial, const QString &apkPath)
{
    // stderr does not throw here; the verdict is a Success line anywhere in the combined text.
    const QString text = run({QStringLiteral("-s"), serial, QStringLiteral("install"), apkPath},
                             false, installTimeoutMsecs);
    if (!hasSuccessLine(text))
        throw std::runtime_error(quotedText(text).toStdString());
}

void AdbClient::uninstall(const QString &serial, const QString &package)
{
    const QString text =
        execute({QStringLiteral("-s"), serial, QStringLiteral("uninstall"), package}, true);
    if (!hasSuccessLine(text))
        throw std::runtime_error(quotedText(text).toStdString());
}

void AdbClient::forward(const QString &serial, int localPort, int remotePort)
{
    execute({QStringLiteral("-s"), serial, QStringLiteral("forward"),
             QStringLiteral("tcp:%0").arg(localPort), QStringLiteral("tcp:%0").arg(remotePort)},
            true);
}

void AdbClient::am(const QString &serial, const QString &command, const QString &component,
                   const QString &action, const QString &dataUri, const QStringList &categories,
                   const QString &mimeType)
{
    // Options are appended in a fixed order, and empty strings add nothing. Each category gets its
    // own -c pair.
    QStringList args{QStringLiteral("-s"), serial, QStringLiteral("shell"), QStringLiteral("am"),
                     command};
    if (!component.isEmpty())
        args << QStringLiteral("-n") << component;
    if (!action.isEmpty())
        args << QStringLiteral("-a") << action;
    if (!dataUri.isEmpty())
        args << QStringLiteral("-d") << dataUri;
    for (const QString &category : categories)
        args << QStringLiteral("-c") << category;
    if (!mimeType.isEmpty())
        args << QStringLiteral("-t") << mimeType;
    // stderr is not fatal here; only a line starting with "error:" in the combined text fails the
    // call.
    const QString text = execute(args, false);
    if (hasErrorLine(text))
        throw std::runtime_error(quotedText(text).toStdString());
}

QString AdbClient::logcat(const QString &serial)
{
    // -d dumps the current log and exits, so the run ends rather than streaming until the
    // time-out.
    return execute({QStringLiteral("-s"), serial, QStringLiteral("shell"), QStringLiteral("logcat"),
                    QStringLiteral("-d")},
                   false);
}

void AdbClient::killServer()
{
    // Called with throwOnStderr false, so stderr text alone does not fail the call; a non-zero
    // exit code still throws.
    execute({QStringLiteral("kill-server")}, false);
}
