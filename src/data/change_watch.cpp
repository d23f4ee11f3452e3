#include "data/change_watch.h"
#include "data/connection.h"
#include "data/pg_connection.h"
#include "data/schema.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

#include <libpq-fe.h>
#include <sqlite3.h>

namespace data {

namespace {

qint64 now() { return QDeadlineTimer::current().deadline(); }

// How long a lost server session is left before the watch tries it again.
constexpr int kRetryMs = 5000;

qint64 dataVersion(sqlite3 *db) {
    sqlite3_stmt *st = nullptr;
    qint64 version = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        version = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return version;
}

QSet<QString> everyTable() {
    const QStringList all = schema::watchedTables();
    return QSet<QString>(all.begin(), all.end());
}

} // namespace

ChangeWatch::ChangeWatch(Connection &connection, QObject *parent) : QObject(parent), conn_(connection) {
    timer_ = new QTimer(this);
    timer_->setInterval(kLookMs);
    connect(timer_, &QTimer::timeout, this, &ChangeWatch::look);
}

ChangeWatch::~ChangeWatch() { stop(); }

void ChangeWatch::start() {
    stop();
    watching_ = true;
    timer_->start();
    if (conn_.isOpen())
        begin();
}

void ChangeWatch::stop() {
    timer_->stop();
    end();
    watching_ = false;
}

void ChangeWatch::begin() {
    end();
    if (conn_.isServer()) {
        home_ = &conn_.server();
        listen();
    } else {
        home_ = conn_.handle();
        // The version first: a commit between the two readings is told at the next look.
        dataVersion_ = dataVersion(conn_.handle());
        readCounters(false);
    }
}

void ChangeWatch::end() {
    dropSocket();
    backend_ = 0;
    standby_ = false;
    counters_.clear();
    dataVersion_ = -1;
    home_ = nullptr;
}

void ChangeWatch::dropSocket() {
    if (!socket_)
        return;
    // Perhaps from its own signal: it goes once that is done.
    socket_->setEnabled(false);
    socket_->deleteLater();
    socket_ = nullptr;
}

void ChangeWatch::listen() {
    pg::Connection &s = conn_.server();
    dropSocket();
    backend_ = 0;
    // Notifications reach a session only between its transactions, so the unit session
    // listens, never a read session (each holds one open transaction).
    try {
        s.exec("LISTEN " + QString::fromLatin1(schema::kChangeChannel));
    } catch (const DatabaseError &e) {
        // A standby refuses LISTEN (25006: it is in recovery). A reader terminal that reads
        // from a standby would listen on the session it writes orders on, which is the
        // primary's; a desk whose unit session itself is on a standby writes nothing and its
        // lists stay as read.
        if (e.state() != "25006")
            throw;
        standby_ = true;
        return;
    }
    backend_ = PQbackendPID(s.handle());
    socket_ = new QSocketNotifier(qintptr(PQsocket(s.handle())), QSocketNotifier::Read, this);
    connect(socket_, &QSocketNotifier::activated, this, &ChangeWatch::readSocket);
}

void ChangeWatch::readSocket() {
    if (!conn_.isOpen() || !conn_.isServer())
        return;
    pg_conn *c = conn_.server().handle();
    // Called from the event loop only, so no statement of this program is waiting for its
    // answer: what the socket holds is a notification, or the end of the session.
    if (!c || PQconsumeInput(c) == 0 || PQstatus(c) != CONNECTION_OK) {
        lostSession();
        return;
    }
    takeNotifies();
}

void ChangeWatch::lostSession() {
    dropSocket(); // the socket of an ended session would wake the loop for ever
    backend_ = 0;
    retryAt_ = now();
}

void ChangeWatch::takeNotifies() {
    pg_conn *c = conn_.server().handle();
    const int own = PQbackendPID(c);
    QSet<QString> changed;
    while (PGnotify *n = PQnotifies(c)) {
        if (n->be_pid != own && qstrcmp(n->relname, schema::kChangeChannel) == 0)
            changed.insert(QString::fromUtf8(n->extra));
        PQfreemem(n);
    }
    tell(changed);
}

void ChangeWatch::look() {
    if (!conn_.isOpen()) {
        end();
        return;
    }
    if (conn_.inTransaction())
        return; // a unit of this program is under way: looked at after it
    const void *home = conn_.isServer() ? static_cast<const void *>(&conn_.server()) : conn_.handle();
    if (home != home_) {
        // Opened (again, perhaps elsewhere) since the watch began: what it reads is read anew.
        const bool again = home_ != nullptr;
        try {
            begin();
        } catch (const Error &) {
            lostSession(); // the server went away at once: tried again later
            retryAt_ = now() + kRetryMs;
            return;
        }
        if (again)
            tell(everyTable());
        return;
    }
    if (!conn_.isServer()) {
        const qint64 version = dataVersion(conn_.handle());
        if (version >= 0 && version != dataVersion_ && readCounters(true))
            dataVersion_ = version;
        return;
    }
    if (standby_)
        return;
    pg::Connection &s = conn_.server();
    if (backend_ != 0 && s.isConnected() && PQbackendPID(s.handle()) == backend_) {
        // The desk's own statements may have read notifications off the socket meanwhile.
        takeNotifies();
        return;
    }
    // The session was made anew by the desk's next action, or it is lost and nothing has
    // needed it since: what was sent in between is lost, so every table is told.
    if (backend_ == 0 && now() < retryAt_)
        return;
    try {
        if (!s.isConnected() || PQbackendPID(s.handle()) == backend_)
            conn_.exec("SELECT 1"); // connects again, with the session's setup, or throws
        listen();
    } catch (const Error &) {
        // The server is still away: the desk's own actions say so; the watch tries later.
        lostSession();
        retryAt_ = now() + kRetryMs;
        return;
    }
    if (backend_ != 0)
        tell(everyTable());
}

bool ChangeWatch::readCounters(bool tellChanges) {
    sqlite3 *db = conn_.handle();
    sqlite3_stmt *st = nullptr;
    const QByteArray sql = "SELECT relation, changes FROM " + QByteArray(schema::kChangeCounterTable);
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
        throw sqliteError(db, sqlite3_errcode(db));
    QSet<QString> changed;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const QString table = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        const qint64 value = sqlite3_column_int64(st, 1);
        auto it = counters_.find(table);
        if (it == counters_.end()) {
            counters_.insert(table, value);
            if (tellChanges)
                changed.insert(table);
        } else if (*it != value) {
            *it = value;
            changed.insert(table);
        }
    }
    const int failure = rc == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(db);
    sqlite3_finalize(st);
    if (failure != SQLITE_OK) {
        if (!tellChanges)
            throw sqliteError(db, failure);
        return false; // busy for a moment: the next look reads them again
    }
    if (tellChanges)
        tell(changed);
    return true;
}

void ChangeWatch::tell(const QSet<QString> &tables) {
    if (!tables.isEmpty())
        emit relationsChanged(tables);
}

QSet<QString> ChangeWatch::tablesOf(const QString &relation) {
    const schema::Relation *r = schema::find(relation);
    if (!r)
        return {};
    if (!r->isView)
        return {r->name};
    return tablesIn(r->select);
}

QSet<QString> ChangeWatch::tablesIn(const QString &sqlText) {
    struct Named {
        QString relation;
        QRegularExpression word;
    };
    static const QList<Named> all = [] {
        QList<Named> out;
        for (const schema::Relation &r : schema::relations())
            out << Named{r.name,
                         QRegularExpression("(?<![\\w\"])\"?" + QRegularExpression::escape(r.name) + "\"?(?![\\w\"])",
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::UseUnicodePropertiesOption)};
        return out;
    }();
    QSet<QString> tables;
    for (const Named &n : all) {
        if (!sqlText.contains(n.relation, Qt::CaseInsensitive) || !n.word.match(sqlText).hasMatch())
            continue;
        const schema::Relation *r = schema::find(n.relation);
        if (r->isView)
            tables.unite(tablesIn(r->select));
        else
            tables.insert(r->name);
    }
    return tables;
}

} // namespace data
