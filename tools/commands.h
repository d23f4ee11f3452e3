#pragma once
// The commands of library-db. Each takes the arguments after its name and returns the
// exit status; failures are thrown as tool::Failure or tool::UsageError.

#include <QStringList>

// library-db create [--demo] [FILE]
int createCommand(const QStringList &args);
// library-db set-admin-password [FILE]
int setAdminPasswordCommand(const QStringList &args);

// library-db backup [FILE] DEST
int backupCommand(const QStringList &args);
// library-db check [--repair] [FILE]
int checkCommand(const QStringList &args);
// library-db upgrade [DB]: a file or a server database brought to the current layout
int upgradeCommand(const QStringList &args);
// library-db hash-passwords [FILE]
int hashPasswordsCommand(const QStringList &args);
// The database a command works on: `given` when not empty, else where the program would
// look (a server connection string included), else «Библиотека.mdb» here.
QString toolTarget(const QString &given);
// library-db copy SOURCE TARGET: a file or a server database each.
int copyCommand(const QStringList &args);
// Copies a whole library; `quiet` leaves out the report of rows.
void copyLibrary(const QString &source, const QString &target, bool quiet = false);
// library-db import-mdb OLD.mdb SERVER: imported into a temporary file, then copied.
int importMdbToServer(const QString &old, const QString &target);

// Help texts, printed by --help.
QString generalHelp();
QString createHelp();
QString setAdminPasswordHelp();
QString backupHelp();
QString checkHelp();
QString upgradeHelp();
QString hashPasswordsHelp();
QString copyHelp();

// library-db grant ROLE KIND SERVER: a server login role made a member of one kind's group.
int grantCommand(const QStringList &args);
QString grantHelp();
