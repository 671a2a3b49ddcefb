#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

// Sets the computer's time zone (the TZ variable) for the life of the object, then restores it.
class TimeZoneScope
{
public:
    explicit TimeZoneScope(const char *tz)
        : old(qgetenv("TZ")), had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", tz);
        tzset();
    }
    ~TimeZoneScope()
    {
        if (had)
            qputenv("TZ", old);
        else
            qunsetenv("TZ");
        tzset();
    }
    TimeZoneScope(const TimeZoneScope &) = delete;
    TimeZoneScope &operator=(const TimeZoneScope &) = delete;

private:
    QByteArray old;
    bool had;
};
