#pragma once
// A throwaway PostgreSQL cluster of the tests' own: initdb in a temporary folder, the
// server listening only on a Unix socket in that folder (no TCP), run as the `postgres`
// user when the tests run as root, stopped and removed when the object goes.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testing_support {

class PgCluster {
public:
    PgCluster(); // initdb and start; throws std::runtime_error saying what failed
    // A cluster whose commits wait for the synchronous standbys it names (the plain one
    // does not wait, not even for its own log).
    struct Durable {};
    explicit PgCluster(Durable);
    // A hot standby of `primary`, copied from it by `pg_basebackup -R` while it runs, on a
    // socket folder and `port` of its own; the primary knows it as `name` (its
    // application_name in pg_stat_replication and synchronous_standby_names).
    PgCluster(PgCluster &primary, const QString &name, int port);
    ~PgCluster(); // fast shutdown, then the folder goes

    PgCluster(const PgCluster &) = delete;
    PgCluster &operator=(const PgCluster &) = delete;

    // The library's owner: a plain login role, no superuser, that owns the databases made
    // below and so (written by the superuser) the libraries in them.
    static constexpr const char *kOwner = "library_owner";

    // A new empty database owned by kOwner; returns the superuser's conninfo for it
    // ("host=<socket folder> dbname=<name> user=postgres"), which writes a library there.
    QString createDatabase(const QString &name);
    QString conninfo(const QString &database) const;
    // The same for another user of the cluster.
    QString conninfo(const QString &database, const QString &user) const;
    // A login role that is a member of `groups` (made first when missing).
    void createUser(const QString &user, const QStringList &groups = {});
    // The same as a URI (postgresql://…?host=<socket folder>).
    QString uri(const QString &database) const;
    const QString &socketDir() const { return socketDir_; }

    // A login role `user` with `password` that must give it: the cluster asks it for a
    // password (other users stay trusted).
    void requirePassword(const QString &user, const QString &password);

    // Stops the server as an administrator's restart does (sessions are ended) and starts
    // it again on the same data.
    // `immediate`: as a crash or `pg_ctl restart -m immediate` does, with no word to the sessions.
    void restart(bool immediate = false);
    // Stops the server as a power cut does, for good: its sessions hear nothing.
    void stopImmediately();
    // The same from any thread, returning once the server takes no connections; the
    // process is collected when the object goes.
    void crash();

    // ---- replication
    int port() const { return port_; }
    // Commits wait for the standby named (or for none when empty), from the next commit on.
    void setSynchronousStandby(const QString &name);
    // Waits until this primary reports the standby `name` streaming with `syncState`
    // ("sync", "async"); throws after a minute.
    void waitForStandby(const QString &name, const QString &syncState = "sync");
    // Makes this standby a primary; returns once it takes writes.
    void promote();
    // The superuser's answer to `sql` (one value, as text) on `database`.
    QString scalar(const QString &database, const QString &sql) const;

private:
    explicit PgCluster(const QStringList &settings);
    void start();
    void stop(int signal = 2);
    void startServer(const QString &data, const QStringList &settings);
    QTemporaryDir dir_;
    QString socketDir_;
    QProcess server_;
    int port_ = 5432;
};

} // namespace testing_support
