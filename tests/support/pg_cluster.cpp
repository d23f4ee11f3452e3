/*
 * Runs a private PostgreSQL server as a child process, with its data and its Unix socket in one
 * temporary folder. A primary is filled by initdb and a standby by copying a running primary; both
 * then go through startServer(), which fixes the command line once, and start(), which waits until
 * connections are accepted. Stopping and restarting reuse that same process object and data
 * folder. Administrative SQL goes through short-lived libpq connections as the superuser
 * `postgres`, one for each call.
 */
#include "support/pg_cluster.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>

#include <libpq-fe.h>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <unistd.h>

namespace testing_support {

namespace {

// The newest installed server's programs (Debian keeps them out of PATH).
QString serverProgram(const QString &name) {
    QDir base("/usr/lib/postgresql");
    QStringList versions = base.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers, since as text "9" would sort above "16". A folder name that is not a
    // number counts as 0 and goes last.
    std::sort(versions.begin(), versions.end(),
              [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    for (const QString &v : versions) {
        const QString path = base.filePath(v + "/bin/" + name);
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return name; // from PATH
}

struct Account {
    bool change = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

// The server refuses to run as root: then it runs as `postgres`.
Account serverAccount() {
    Account a;
    if (geteuid() != 0)
        return a;
    const passwd *pw = getpwnam("postgres");
    if (!pw)
        throw std::runtime_error("the tests run as root and there is no `postgres` user to run the server");
    a.change = true;
    a.uid = pw->pw_uid;
    a.gid = pw->pw_gid;
    return a;
}

// Runs the child as `account`; the server child also goes when the test process dies.
void prepareChild(QProcess &p, Account account, bool dieWithParent) {
    // The modifier runs in the child between fork and exec, at every start, so it captures its
    // values by copy: the server is started long after this function has returned. Groups are
    // changed before the user, because a process that has given up root may no longer change them.
    // _exit() leaves without running the test program's own exit handlers.
    p.setChildProcessModifier([account, dieWithParent] {
        if (account.change && (setgroups(0, nullptr) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0))
            _exit(126);
        // After the change of user: a change of credentials clears this setting.
        if (dieWithParent)
            prctl(PR_SET_PDEATHSIG, SIGQUIT);
    });
}

// Several statements in one string run as a single transaction, so commands that refuse a
// transaction block, such as CREATE DATABASE and ALTER SYSTEM, need a call of their own. The error
// text is copied before PQclear() and PQfinish() free it.
void exec(const QString &conninfo, const QString &sql) {
    PGconn *c = PQconnectdb(conninfo.toUtf8().constData());
    std::string error;
    if (PQstatus(c) != CONNECTION_OK) {
        error = PQerrorMessage(c);
    } else {
        PGresult *r = PQexec(c, sql.toUtf8().constData());
        if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
            error = PQresultErrorMessage(r);
        PQclear(r);
    }
    PQfinish(c);
    if (!error.empty())
        throw std::runtime_error(sql.toStdString() + ": " + error);
}

} // namespace

namespace {

QString preparedFolder(const QTemporaryDir &dir, Account account) {
    if (!dir.isValid())
        throw std::runtime_error("no temporary folder for the cluster");
    // The temporary folder is open to its creator alone, so the server's account could not even
    // enter it without this.
    if (account.change && chown(QFile::encodeName(dir.path()).constData(), account.uid, account.gid) != 0)
        throw std::runtime_error("cannot give the cluster folder to `postgres`");
    return dir.path();
}

void runServerTool(Account account, const QString &program, const QStringList &arguments) {
    QProcess tool;
    prepareChild(tool, account, false);
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(serverProgram(program), arguments);
    // waitForFinished() is also false when the program could not be started at all. The merged
    // channels put the tool's error output into the exception.
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " failed: " + tool.readAll().toStdString());
}

} // namespace

// Durability is of no use to a cluster that is thrown away.
PgCluster::PgCluster() : PgCluster(QStringList{"synchronous_commit=off"}) {}

// Keeps the server's default synchronous_commit, so a commit is answered only after its log record
// is written out, and after a synchronous standby has confirmed it where one is set. Without that,
// a crash could lose commits already reported as done.
PgCluster::PgCluster(Durable) : PgCluster(QStringList{}) {}

PgCluster::PgCluster(const QStringList &settings) : dir_(QDir::tempPath() + "/library-pg-XXXXXX") {
    const Account account = serverAccount();
    socketDir_ = preparedFolder(dir_, account);
    const QString data = socketDir_ + "/data";
    runServerTool(account, "initdb",
                  {"-D", data, "-U", "postgres", "-E", "UTF8", "--locale=C.UTF-8", "-A", "trust", "--no-sync",
                   "--no-instructions"});
    startServer(data, settings);
    // The owner may also switch off the references' checks for its session, as a case
    // arranging a library with a dangling key (an imported one may hold such) needs.
    exec(conninfo("postgres"),
         QString("CREATE ROLE %1 LOGIN; GRANT SET ON PARAMETER session_replication_role TO %1").arg(kOwner));
}

// The primary must be running, as the copy is taken over its socket. Roles and databases come with
// the copy, so neither initdb nor CREATE ROLE is needed here.
PgCluster::PgCluster(PgCluster &primary, const QString &name, int port)
    : dir_(QDir::tempPath() + "/library-pg-XXXXXX"), port_(port) {
    const Account account = serverAccount();
    socketDir_ = preparedFolder(dir_, account);
    const QString data = socketDir_ + "/data";
    // -R writes primary_conninfo and standby.signal: the copy starts as the primary's standby.
    runServerTool(account, "pg_basebackup",
                  {"-D", data, "-h", primary.socketDir_, "-p", QString::number(primary.port_), "-U", "postgres", "-R",
                   "-X", "stream", "-c", "fast", "--no-sync"});
    // Its walreceiver introduces itself by the cluster's name.
    startServer(data, {"port=" + QString::number(port), "cluster_name=" + name, "hot_standby=on"});
}

void PgCluster::startServer(const QString &data, const QStringList &settings) {
    prepareChild(server_, serverAccount(), true);
    server_.setProcessChannelMode(QProcess::MergedChannels);
    // No TCP at all; the log need not reach the disk, as nothing here outlives the machine.
    QStringList arguments{"-D", data,        "-c", "listen_addresses=",   "-c", "unix_socket_directories=" + socketDir_,
                          "-c", "fsync=off", "-c", "full_page_writes=off"};
    // Settings given on the command line outrank the configuration files and ALTER SYSTEM, so one
    // passed here cannot be changed later by SQL.
    for (const QString &s : settings)
        arguments << "-c" << s;
    server_.setProgram(serverProgram("postgres"));
    server_.setArguments(arguments);
    start();
}

// waitForStarted() only tells that the process exists; the server may still be recovering, so it
// is pinged until it accepts connections.
void PgCluster::start() {
    server_.start();
    if (!server_.waitForStarted())
        throw std::runtime_error("the server did not start");
    const QByteArray probe = conninfo("postgres").toUtf8();
    QElapsedTimer waited;
    waited.start();
    while (PQping(probe.constData()) != PQPING_OK) {
        // Checked in each round, so that a server that fails at once is reported with its own
        // output and not as a timeout.
        if (server_.state() == QProcess::NotRunning)
            throw std::runtime_error("the server stopped at start: " + server_.readAll().toStdString());
        if (waited.elapsed() > 60000)
            throw std::runtime_error("the server did not accept connections within a minute");
        QThread::msleep(20);
    }
}

// The server has to be gone before `dir_` removes the data folder, which happens after this body.
PgCluster::~PgCluster() { stop(); }

// After SIGQUIT the server skips its shutdown checkpoint and replays its log at the next start;
// after SIGINT it shuts down in order.
void PgCluster::restart(bool immediate) {
    stop(immediate ? SIGQUIT : SIGINT);
    start();
}

void PgCluster::stopImmediately() { stop(SIGQUIT); }

// Expects a running server. Unlike stop(), this waits for the socket to fall silent and not for
// QProcess, so `server_` may still count as running afterwards; a later stop() settles that. A
// ping that is merely rejected does not end the wait, since a server shutting down still answers
// so.
void PgCluster::crash() {
    ::kill(pid_t(server_.processId()), SIGQUIT);
    const QByteArray probe = conninfo("postgres").toUtf8();
    QElapsedTimer waited;
    waited.start();
    while (PQping(probe.constData()) != PQPING_NO_RESPONSE) {
        if (waited.elapsed() > 60000)
            throw std::runtime_error("the server did not stop within a minute");
        QThread::msleep(5);
    }
}

void PgCluster::setSynchronousStandby(const QString &name) {
    // The inner double quotes keep the name as written: s1 becomes '"s1"'. The reload is a
    // separate call because ALTER SYSTEM cannot share a transaction, and it takes effect a little
    // later, which waitForStandby() can wait out.
    exec(conninfo("postgres"), name.isEmpty() ? QString("ALTER SYSTEM RESET synchronous_standby_names")
                                              : "ALTER SYSTEM SET synchronous_standby_names = '\"" + name + "\"'");
    exec(conninfo("postgres"), "SELECT pg_reload_conf()");
}

void PgCluster::waitForStandby(const QString &name, const QString &syncState) {
    QElapsedTimer waited;
    waited.start();
    const QString sql =
        "SELECT sync_state FROM pg_stat_replication WHERE application_name = '" + name + "' AND state = 'streaming'";
    // Asked of the primary. A standby that is not streaming yet has no row, and the null string
    // that scalar() then returns differs from any state name, so the wait goes on.
    while (scalar("postgres", sql) != syncState) {
        if (waited.elapsed() > 60000)
            throw std::runtime_error("the standby " + name.toStdString() + " did not reach " + syncState.toStdString() +
                                     " within a minute");
        QThread::msleep(20);
    }
}

void PgCluster::promote() {
    // pg_promote() itself waits up to 60 seconds; libpq hands its boolean back as the text "t" or
    // "f".
    if (scalar("postgres", "SELECT pg_promote(true, 60)") != "t")
        throw std::runtime_error("the standby was not promoted within a minute");
}

// Returns the first column of the first row as text, or a null string when there is no row. An SQL
// NULL comes back as empty text. A statement without a result set throws, unlike in exec().
QString PgCluster::scalar(const QString &database, const QString &sql) const {
    PGconn *c = PQconnectdb(conninfo(database).toUtf8().constData());
    std::string error;
    QString value;
    if (PQstatus(c) != CONNECTION_OK) {
        error = PQerrorMessage(c);
    } else {
        PGresult *r = PQexec(c, sql.toUtf8().constData());
        if (PQresultStatus(r) != PGRES_TUPLES_OK)
            error = PQresultErrorMessage(r);
        else if (PQntuples(r) > 0)
            value = QString::fromUtf8(PQgetvalue(r, 0, 0));
        PQclear(r);
    }
    PQfinish(c);
    if (!error.empty())
        throw std::runtime_error(sql.toStdString() + ": " + error);
    return value;
}

// Does nothing when the server is already down, so the destructor may follow an earlier stop.
// After 30 seconds the process is killed outright, and the second wait collects it.
void PgCluster::stop(int signal) {
    if (server_.state() != QProcess::NotRunning) {
        ::kill(pid_t(server_.processId()), signal); // SIGINT: fast shutdown, sessions are ended
        if (!server_.waitForFinished(30000)) {
            server_.kill();
            server_.waitForFinished();
        }
    }
}

QString PgCluster::conninfo(const QString &database) const { return conninfo(database, "postgres"); }

QString PgCluster::conninfo(const QString &database, const QString &user) const {
    // Left out at 5432, libpq's usual default; with 5433 the string reads "host=<folder> port=5433
    // dbname=...". The values are not quoted, so none may contain a space.
    const QString port = port_ == 5432 ? QString() : " port=" + QString::number(port_);
    return "host=" + socketDir_ + port + " dbname=" + database + " user=" + user;
}

void PgCluster::createUser(const QString &user, const QStringList &groups) {
    // CREATE ROLE has no IF NOT EXISTS, hence the block; a second call for the same user only adds
    // groups. Role and grants form one transaction, so an unknown group leaves no new role behind.
    QString sql = "DO $$BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '" + user + "') THEN CREATE ROLE \"" +
                  user + "\" LOGIN; END IF; END$$";
    for (const QString &g : groups)
        sql += "; GRANT \"" + g + "\" TO \"" + user + "\"";
    exec(conninfo("postgres"), sql);
}

QString PgCluster::uri(const QString &database) const {
    // The socket folder goes in as a parameter with its slashes encoded, as a path cannot stand in
    // the host part of a URI.
    return "postgresql://postgres@/" + QString::fromLatin1(QUrl::toPercentEncoding(database)) +
           "?host=" + QString::fromLatin1(QUrl::toPercentEncoding(socketDir_));
}

void PgCluster::requirePassword(const QString &user, const QString &password) {
    exec(conninfo("postgres"), "DO $$BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '" + user +
                                   "') THEN CREATE ROLE \"" + user + "\" LOGIN; END IF; END$$");
    exec(conninfo("postgres"), "ALTER ROLE \"" + user + "\" PASSWORD '" + password + "'");
    QFile hba(socketDir_ + "/data/pg_hba.conf");
    if (!hba.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read pg_hba.conf");
    QByteArray rules = hba.readAll();
    hba.close();
    const QByteArray line = "local all " + user.toUtf8() + " scram-sha-256\n";
    // Only the top line is compared, so a repeated call for the same user just changes the
    // password. The reload below applies to new connections; open sessions stay.
    if (!rules.startsWith(line)) {
        rules.prepend(line); // the first matching line counts
        if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate) || hba.write(rules) != rules.size())
            throw std::runtime_error("cannot write pg_hba.conf");
        hba.close();
        exec(conninfo("postgres"), "SELECT pg_reload_conf()");
    }
}

QString PgCluster::createDatabase(const QString &name) {
    exec(conninfo("postgres"), "CREATE DATABASE \"" + name + "\" OWNER " + kOwner);
    // The returned string logs in as `postgres`, although the database belongs to kOwner.
    return conninfo(name);
}

} // namespace testing_support
