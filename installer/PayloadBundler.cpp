// Build step: appends the installer's resource folder to the installer program.
//   kelvora-payload-bundler STUB RESOURCES OUT
#include "PayloadArchive.h"

#include "shell/AppError.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: kelvora-payload-bundler STUB RESOURCES OUT\n");
        return 2;
    }
    try {
        kelvora::installer::write_bundle(args[1], args[2], args[3]);
    } catch (const kelvora::AppError& e) {
        std::fprintf(stderr, "%s\n", e.message().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
