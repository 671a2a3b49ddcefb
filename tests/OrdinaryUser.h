#pragma once

#include <QString>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

// The tests run as root, and root passes every permission bit: a folder made read-only (0555)
// still takes new files. For the life of this object the process acts as the ordinary user
// "nobody" (seteuid, which glibc applies to every thread, the export threads too, and which
// clears the capabilities that override permissions), so that such a folder refuses a new file
// with EACCES as it does for a user. The destructor makes the process root again. What is made
// meanwhile belongs to nobody; every folder on the way must let others through (a QTemporaryDir
// is 0700). error() says why the switch failed. A test that does not run as root runs as an
// ordinary user already: nothing is switched.
class OrdinaryUser
{
public:
    OrdinaryUser()
    {
        if (::geteuid() != 0)
            return;
        const passwd *nobody = ::getpwnam("nobody");
        if (!nobody)
            why = QStringLiteral("no user nobody");
        else if (::setegid(nobody->pw_gid) != 0 || ::seteuid(nobody->pw_uid) != 0)
            why = QString::fromLocal8Bit(std::strerror(errno));
        else
            switched = true;
    }
    ~OrdinaryUser()
    {
        if (switched && (::seteuid(0) != 0 || ::setegid(0) != 0))
            std::abort();
    }
    OrdinaryUser(const OrdinaryUser &) = delete;
    OrdinaryUser &operator=(const OrdinaryUser &) = delete;

    QString error() const { return why.isEmpty() ? QString() : QStringLiteral("cannot act as nobody: %1").arg(why); }

private:
    QString why;
    bool switched = false;
};
