#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QIODevice>
#include <QSaveFile>
#include <QString>

#include <stdexcept>
#include <string>

// A file that an export writes. The bytes go into a temporary file beside the target, and the
// target is replaced only by commit(), once every byte was written and flushed to the disk: a
// failed, cancelled or killed export leaves an earlier file of the name as it was. Every write is
// checked; the first failure is kept with the system's reason and the file's name, and is thrown
// by writeAll, finish and commit as std::runtime_error (UTF-8 text for the user). A writer that
// cannot be told to stop (the PDF engine) writes through the QIODevice interface, and its
// failures come out at commit. An uncommitted temporary file is removed with the object.
//
// In a folder that takes no new file but whose target the user may write (a shared folder), no
// temporary file can be made: the target is then written in place, and an export that stops
// midway (failed, cancelled, killed) leaves it incomplete; a failure is still reported.
class ExportFile : public QIODevice
{
    Q_DECLARE_TR_FUNCTIONS(ExportFile)

public:
    explicit ExportFile(const QString &path);
    ~ExportFile() override;

    // Creates the temporary file and opens the device for writing; throws when it cannot.
    void create();
    // Writes all of bytes; throws at the first failure.
    void writeAll(const QByteArray &bytes);
    // Writes what is still held back and makes it durable, without touching the target; throws
    // the first failure of any write so far.
    void finish();
    // finish(), then puts the file in place of the target; throws when any of it failed.
    void commit();

    bool isSequential() const override;

    // The failure to write path (shown in native form) for the reason given, to throw.
    static std::runtime_error failure(const QString &path, const QString &reason);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    bool writeThrough(const char *data, qint64 size);
    bool fail(const QString &reason);
    void throwFailure() const;

    QString path;
    QSaveFile file;
    bool inPlace = false; // no temporary file: file writes the target itself
    QByteArray pending; // written bytes not yet handed to the system, up to one block
    std::string firstFailure; // the first failure's text; empty while none
};

// Writes bytes as the whole content of the file at path (made, or emptied first), each write
// checked; throws the failure's text, naming shownPath (the name the user will know the file by).
// For files that nobody sees before they are complete, or that can only be written in place.
void writeNewFile(const QString &path, const QByteArray &bytes, const QString &shownPath);

// Whether the open file handle is the file at path itself (not a file that was at path and was
// replaced or removed since, nor a temporary file beside it).
bool isOpenFileAt(int handle, const QString &path);
