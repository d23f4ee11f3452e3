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
    PgCluster();  // initdb and start; throws std::runtime_error saying what failed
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

private:
    void start();
    void stop(int signal = 2);
    QTemporaryDir dir_;
    QString socketDir_;
    QProcess server_;
};

} // namespace testing_support
