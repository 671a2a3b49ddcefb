#pragma once

#include <memory>

class QLockFile;

// Takes the data folder for this run before anything in it is opened. When another running
// program holds it, says so on standard error and in a message box, and returns null once the
// box is closed: the caller then ends without touching any file. Otherwise returns the lock to
// keep until the end of the run (unlocked when no lock file could be made at all, as in a folder
// nobody may write to: the program then starts as it always did). GUI thread, before the window.
std::unique_ptr<QLockFile> claimAppDataDir();
