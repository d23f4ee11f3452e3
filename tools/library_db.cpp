#include "import_mdb.h"

#include <QCoreApplication>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && args.first() == "import-mdb")
        return importMdbCommand(args.mid(1));
    return 2;
}
