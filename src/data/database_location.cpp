/*
 * Decides which database the program works on and opens it. The search stops at the first place
 * that yields a value and notes each place it looked at, so an error can show the user the whole
 * trail. A value is a file path or a server connection string, told apart by its beginning alone,
 * and that choice decides how it is resolved, checked and reported. Nothing is cached: each call
 * searches again.
 */
#include "data/database_location.h"

#include "data/connection.h"
#include "data/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

namespace data {

namespace {

const char *const kVariable = "LIBRARY_DATABASE";

const QString kHowToSet =
    QStringLiteral("Укажите базу данных переменной окружения LIBRARY_DATABASE или строкой «database=ПУТЬ» в файле "
                   "~/.config/library/library.conf (для всех пользователей — /etc/xdg/library/library.conf), "
                   "либо запустите программу из папки, где лежит «Библиотека.mdb».");

QString env(const char *name) { return QString::fromLocal8Bit(qgetenv(name)); }

// The folders library.conf is looked for in, most personal first.
QStringList configFolders() {
    QStringList folders;
    QString home = env("XDG_CONFIG_HOME");
    if (home.isEmpty() || QDir::isRelativePath(home)) // the base directory rules ignore relative paths
        home = QDir::homePath() + "/.config";
    folders << home;
    QString dirs = env("XDG_CONFIG_DIRS");
    if (dirs.isEmpty())
        dirs = "/etc/xdg";
    // Relative entries are skipped here as well, so the search does not depend on the current
    // directory.
    for (const QString &d : dirs.split(':', Qt::SkipEmptyParts))
        if (!QDir::isRelativePath(d))
            folders << d;
    // Each folder becomes the full path of its file: /etc/xdg gives /etc/xdg/library/library.conf.
    for (QString &f : folders)
        f = QDir::cleanPath(f) + "/library/library.conf";
    return folders;
}

// The value of the last `database=` line; lines starting with # or ; are comments.
// Null when the file has no such line.
QString databaseLine(QFile &file) {
    QString value;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith('#') || line.startsWith(';'))
            continue;
        // The line is split at its first equals sign, so a conninfo value keeps its own:
        // "database=host=srv dbname=lib" gives "host=srv dbname=lib". A line that begins with the
        // sign has no name and is passed over.
        const int eq = line.indexOf('=');
        if (eq > 0 && line.left(eq).trimmed() == QLatin1String("database"))
            value = line.mid(eq + 1).trimmed();
    }
    return value;
}

} // namespace

// The keyword must open the text and be followed by an equals sign, so a file called "host.mdb"
// stays a path while "host = srv" is a server. The URI schemes are matched in any case, the
// keywords in lower case only.
bool isServerConnection(const QString &value) {
    const QString v = value.trimmed();
    if (v.startsWith("postgresql://", Qt::CaseInsensitive) || v.startsWith("postgres://", Qt::CaseInsensitive))
        return true;
    // conninfo: keyword=value pairs starting with one of libpq's connection keywords.
    static const QRegularExpression conninfo(
        "^(host|hostaddr|port|dbname|user|password|passfile|service|sslmode|connect_timeout|"
        "application_name|options|target_session_attrs)\\s*=");
    return conninfo.match(v).hasMatch();
}

bool DatabaseLocation::isServer() const { return isServerConnection(value); }

QString DatabaseLocation::triedText() const { return "  " + tried.join("\n  "); }

DatabaseLocation locateDatabase() {
    DatabaseLocation l;
    const QString fromEnv = env(kVariable);
    // A value set here is taken without looking whether it exists, so a mistyped path is reported
    // to the user instead of being passed over for another database.
    if (!fromEnv.isEmpty()) {
        l.value = fromEnv;
        l.origin = "переменная окружения LIBRARY_DATABASE";
        l.tried << l.origin;
        return l;
    }
    l.tried << "переменная окружения LIBRARY_DATABASE: не задана";

    const QString here = QDir::current().absoluteFilePath(Connection::defaultFileName());
    if (QFileInfo::exists(here)) {
        l.value = Connection::defaultFileName();
        l.origin = "текущая папка " + QDir::currentPath();
        l.tried << "«" + here + "»";
        return l;
    }
    l.tried << "«" + here + "»: нет такого файла";

    for (const QString &conf : configFolders()) {
        QFile file(conf);
        if (!file.exists()) {
            l.tried << conf + ": нет такого файла";
            continue;
        }
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            l.tried << conf + ": не удалось прочитать (" + file.errorString() + ")";
            continue;
        }
        const QString value = databaseLine(file);
        if (value.isEmpty()) {
            l.tried << conf + ": нет строки «database=»";
            continue;
        }
        // absoluteFilePath leaves an absolute path as it is; "lib.mdb" named in
        // /etc/xdg/library/library.conf becomes /etc/xdg/library/lib.mdb.
        l.value = isServerConnection(value) ? value : QFileInfo(conf).dir().absoluteFilePath(value);
        l.origin = "файл настроек " + conf;
        l.tried << conf;
        return l;
    }
    return l;
}

void openLocatedDatabase(Connection &connection) {
    const DatabaseLocation l = locateDatabase();
    if (!l.found())
        throw DatabaseError("База данных библиотеки не найдена. Искали:\n" + l.triedText() + "\n" + kHowToSet +
                                "\nНовую базу создаёт команда «library-db create».",
                            0);
    if (!l.isServer()) {
        // Checked before opening so that the message can say which setting names the absent file.
        if (!QFileInfo::exists(l.value))
            throw DatabaseError("Файл базы данных «" + l.value + "» не найден (его указывает " + l.origin + ").\n" +
                                    kHowToSet + "\nНовую базу создаёт команда «library-db create».",
                                0);
        connection.open(l.value);
        return;
    }
    try {
        connection.open(l.value);
    } catch (const DatabaseError &e) {
        // The string itself may carry a password: only where it came from is named.
        throw DatabaseError(e.message() + "\nСтроку подключения к серверу указывает " + l.origin + ".\n" + kHowToSet,
                            e.code(), e.detail(), e.state());
    }
}

// A located file is returned without a check that it exists; only a server string is refused, as
// the result must be a file.
QString toolDatabaseFile(const QString &given) {
    if (!given.isEmpty())
        return given;
    const DatabaseLocation l = locateDatabase();
    if (!l.found())
        return Connection::defaultFileName();
    if (l.isServer())
        throw DatabaseError("Указана база данных на сервере PostgreSQL (" + l.origin +
                                "); эта команда работает только с файлом. Укажите ФАЙЛ в командной строке.",
                            0);
    return l.value;
}

} // namespace data
