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
// library-db hash-passwords [FILE]
int hashPasswordsCommand(const QStringList &args);

// Help texts, printed by --help.
QString generalHelp();
QString createHelp();
QString setAdminPasswordHelp();
QString backupHelp();
QString checkHelp();
QString hashPasswordsHelp();
