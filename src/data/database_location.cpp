/*
 * Finds which database the program works on, opens it, and can store the choice in the user's
 * settings file. locateDatabase asks the sources in a fixed order and stops at the first that
 * yields a value, noting in `tried` what it met on the way, so that a failed search can be
 * explained to the user. openLocatedDatabase and toolDatabaseFile both build on that result. The
 * one state shared between calls is the command line value, so setCommandLineDatabase has to run
 * before the search it is meant to steer.
 */
#include "data/database_location.h"

#include "data/connection.h"
#include "data/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace data {

namespace {

const char *const kVariable = "LIBRARY_DATABASE";

const QString kHowToSet =
    QStringLiteral("Укажите базу данных переменной окружения LIBRARY_DATABASE или строкой «database=ПУТЬ» в файле "
                   "~/.config/library/library.conf (для всех пользователей — /etc/xdg/library/library.conf), "
                   "либо запустите программу из папки, где лежит «Библиотека.mdb», или командой «library ФАЙЛ».");

// An unset variable and one set to nothing both come back as an empty string, and callers treat
// the two alike.
QString env(const char *name) { return QString::fromLocal8Bit(qgetenv(name)); }

QString commandLineDatabase;

QString personalConfigFolder() {
    QString home = env("XDG_CONFIG_HOME");
    if (home.isEmpty() || QDir::isRelativePath(home)) // the base directory rules ignore relative paths
        home = QDir::homePath() + "/.config";
    return QDir::cleanPath(home);
}

// The folders library.conf is looked for in, most personal first.
QStringList configFolders() {
    // Despite the name, the entries returned are full paths of the settings files: "/etc/xdg" ends
    // up as "/etc/xdg/library/library.conf". The order matters, since locateDatabase takes the
    // first file that gives a value.
    QStringList folders;
    folders << personalConfigFolder();
    QString dirs = env("XDG_CONFIG_DIRS");
    if (dirs.isEmpty())
        dirs = "/etc/xdg";
    for (const QString &d : dirs.split(':', Qt::SkipEmptyParts))
        if (!QDir::isRelativePath(d))
            folders << d;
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
        const int eq = line.indexOf('=');
        // Only the first "=" splits the line, so a conninfo string survives whole:
        // "database=host=db dbname=lib" gives "host=db dbname=lib". The key is matched with its
        // case. A later line overwrites an earlier one, even with nothing, and an empty result
        // counts for the caller as no line.
        if (eq > 0 && line.left(eq).trimmed() == QLatin1String("database"))
            value = line.mid(eq + 1).trimmed();
    }
    return value;
}

} // namespace

bool isServerConnection(const QString &value) {
    const QString v = value.trimmed();
    if (v.startsWith("postgresql://", Qt::CaseInsensitive) || v.startsWith("postgres://", Qt::CaseInsensitive))
        return true;
    // conninfo: keyword=value pairs starting with one of libpq's connection keywords.
    static const QRegularExpression conninfo(
        "^(host|hostaddr|port|dbname|user|password|passfile|service|sslmode|connect_timeout|"
        "application_name|options|target_session_attrs)\\s*=");
    // The pattern is anchored at the start and needs the "=" after the keyword: "host = db" is a
    // server, while "host.mdb" is a file. Keywords match in lower case only, unlike the URI
    // schemes above.
    return conninfo.match(v).hasMatch();
}

bool DatabaseLocation::isServer() const { return isServerConnection(value); }

QString DatabaseLocation::triedText() const { return "  " + tried.join("\n  "); }

DatabaseLocation locateDatabase() {
    DatabaseLocation l;
    if (!commandLineDatabase.isEmpty()) {
        l.value = commandLineDatabase;
        l.origin = "командная строка программы";
        l.tried << l.origin;
        return l;
    }
    const QString fromEnv = env(kVariable);
    if (!fromEnv.isEmpty()) {
        l.value = fromEnv;
        l.origin = "переменная окружения LIBRARY_DATABASE";
        l.tried << l.origin;
        return l;
    }
    l.tried << "переменная окружения LIBRARY_DATABASE: не задана";

    const QString here = QDir::current().absoluteFilePath(Connection::defaultFileName());
    if (QFileInfo::exists(here)) {
        // The value stays a bare file name, relative to the current directory, so that directory
        // must not change between this search and the opening; only the messages carry the full
        // path.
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
        // A settings file that cannot be read does not end the search: the reason is noted and the
        // next folder gets its turn.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            l.tried << conf + ": не удалось прочитать (" + file.errorString() + ")";
            continue;
        }
        const QString value = databaseLine(file);
        if (value.isEmpty()) {
            l.tried << conf + ": нет строки «database=»";
            continue;
        }
        // A connection string must not be treated as a path, so it passes through as written. A
        // relative path is joined to the settings file's folder: "lib.mdb" in
        // /etc/xdg/library/library.conf becomes /etc/xdg/library/lib.mdb; an absolute one stays as
        // it is.
        l.value = isServerConnection(value) ? value : QFileInfo(conf).dir().absoluteFilePath(value);
        l.origin = "файл настроек " + conf;
        l.tried << conf;
        return l;
    }
    return l;
}

void setCommandLineDatabase(const QString &value) {
    // A file's path is made absolute at once, against the current directory of this moment, so a
    // later change of directory does not alter which file is meant.
    commandLineDatabase = value.isEmpty() || isServerConnection(value) ? value : QFileInfo(value).absoluteFilePath();
}

QString personalSettingsFile() { return personalConfigFolder() + "/library/library.conf"; }

void rememberDatabase(const QString &value) {
    // A line break inside the value would spill into further lines of the settings file and be
    // read back as something else.
    if (value.trimmed().isEmpty() || value.contains('\n') || value.contains('\r'))
        throw DatabaseError("Строка базы данных для файла настроек пуста или состоит из нескольких строк.", 0);
    const QString conf = personalSettingsFile();
    const QString folder = QFileInfo(conf).absolutePath();
    // Only builds the exception; each caller throws it, which keeps the end of the control flow
    // visible at the place of failure.
    const auto failed = [&](const QString &what, const QString &why) {
        return DatabaseError("Не удалось записать файл настроек «" + conf + "»: " + what + " (" + why + ").", 0);
    };
    // Folders made here are their owner's only, as the base directory rules ask; the
    // library's own folder is made so even when it was there before.
    const QStringList parts = folder.split('/', Qt::SkipEmptyParts);
    QString path;
    // Creates the path from the root down, one level at a time: "/home", then "/home/u", and so
    // on. A level that already exists is the normal case, hence EEXIST is passed over, and its
    // permissions are left alone here.
    for (const QString &part : parts) {
        path += "/" + part;
        const QByteArray name = QFile::encodeName(path);
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            throw failed("не создаётся папка «" + path + "»", QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        throw failed("не меняются права папки «" + folder + "»", QString::fromLocal8Bit(std::strerror(errno)));

    // The other lines of a file that is already there stay; its database lines give way.
    QStringList lines;
    QFile old(conf);
    if (old.exists()) {
        if (!old.open(QIODevice::ReadOnly | QIODevice::Text))
            throw failed("не читается прежний файл", old.errorString());
        QTextStream in(&old);
        while (!in.atEnd()) {
            const QString line = in.readLine();
            const QString t = line.trimmed();
            const int eq = t.indexOf('=');
            const bool comment = t.startsWith('#') || t.startsWith(';');
            // The same test as in databaseLine, so exactly the lines it would read as the database
            // are dropped. The two must change together, or a stale line could stay behind. Kept
            // lines go back untrimmed.
            if (comment || eq <= 0 || t.left(eq).trimmed() != QLatin1String("database"))
                lines << line;
        }
    } else {
        lines << "# База данных, которую открывает программа «library»."; // says what the line is for
    }
    lines << "database=" + value;

    // QSaveFile writes to a temporary file and replaces the old one only in commit(), so a failure
    // before that leaves the previous settings intact. A failed write also shows up there, as
    // commit() then returns false.
    QSaveFile file(conf);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        throw failed("не создаётся файл", file.errorString());
    // Set on the new file before it takes the old one's place, so it is never readable by others.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw failed("не меняются права файла", file.errorString());
    file.write((lines.join('\n') + '\n').toUtf8());
    if (!file.commit())
        throw failed("запись не удалась", file.errorString());
}

void openLocatedDatabase(Connection &connection) {
    const DatabaseLocation l = locateDatabase();
    if (!l.found())
        throw DatabaseError("База данных библиотеки не найдена. Искали:\n" + l.triedText() + "\n" + kHowToSet +
                                "\nНовую базу создаёт команда «library-db create».",
                            0);
    if (!l.isServer()) {
        // Checked before opening so that the message can name the source that pointed to the
        // missing file.
        if (!QFileInfo::exists(l.value))
            throw DatabaseError("Файл базы данных «" + l.value + "» не найден (его указывает " + l.origin + ").\n" +
                                    kHowToSet + "\nНовую базу создаёт команда «library-db create».",
                                0);
        connection.open(l.value);
        return;
    }
    // Errors that get extra text keep their code, detail and state, so a caller can still tell
    // them apart.
    try {
        connection.open(l.value);
    } catch (const DatabaseError &e) {
        // A server that did not answer in time, or lost the link, is no fault of the string.
        if (e.state() == "57014" || e.state() == "55P03" || e.state() == "08006" || e.state() == "08007")
            throw;
        // The string itself may carry a password: only where it came from is named.
        throw DatabaseError(e.message() + "\nСтроку подключения к серверу указывает " + l.origin + ".\n" + kHowToSet,
                            e.code(), e.detail(), e.state());
    }
}

QString toolDatabaseFile(const QString &given) {
    if (!given.isEmpty())
        return given;
    const DatabaseLocation l = locateDatabase();
    // Nothing found means the current directory has no such file either, so the command receives a
    // name under which no file was there at the time of the search.
    if (!l.found())
        return Connection::defaultFileName();
    if (l.isServer())
        throw DatabaseError("Указана база данных на сервере PostgreSQL (" + l.origin +
                                "); эта команда работает только с файлом. Укажите ФАЙЛ в командной строке.",
                            0);
    return l.value;
}

} // namespace data
