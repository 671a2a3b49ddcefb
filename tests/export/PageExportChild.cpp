// Starts an HTML export of three photos into the page folder given, in a program of its own, and
// stops it where the tests of the export thread need another program's export to be:
//   kill FOLDER: killed (SIGKILL) once its photos are in place and the earlier ones kept aside,
//                before the export could end;
//   hold FOLDER: the photos written, not yet placed; says "ready" and waits until its standard
//                input closes, then ends without placing them.
#include "ExportFixtures.h"
#include "HtmlExport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <exception>

using namespace pim;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    try {
        HtmlExport exporter{QDir(args.at(2))};
        QList<Contact> contacts;
        for (qint64 id : {1, 2, 3}) {
            Contact c = namedContact(id, QStringLiteral("Child%1").arg(id), QStringLiteral("Export"));
            c.entities[ENTITY_PHOTO] << entity({{"data15", imageBytes("PNG", Qt::green)}});
            contacts << c;
        }
        exporter.header(contacts);
        for (const Contact &c : contacts)
            exporter.record(c);
        if (args.at(1) == QLatin1String("kill")) {
            exporter.publishPhotos();
            std::raise(SIGKILL);
        }
        std::puts("ready");
        std::fflush(stdout);
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly))
            return 3;
        input.readAll();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
