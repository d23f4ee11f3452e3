// library-bench-windows: what the user waits for, on one library file, in one run.
// Copies FILE into a temporary folder (the run writes: it issues an order), creates the
// 22 windows offscreen as the program does, and times each step the user sees, with the
// peak resident memory during the step and the memory held after it:
//   creation of the 22 windows, librarian activation, picking a reader by card number (the
//   first reader by key with one new order, then one with the average history), issuing
//   that reader's one new order, the placement sheet of a reader with 1,030 new orders (made
//   for the run and taken away after it), reader activation, the search dialog's first show,
//   the first drop-down of its two long lists, the title list dragged to its end, a title
//   typed and Enter, and the login's card-number list filled by choosing the reader role;
//   at the desk also the lists of the orders waiting and the loans overdue opened from the
//   menu, and the overdue one saved as a sheet.
// Then prints the floor: the first page of each view and its ordered key column, read
// through the sqlite3 C API on the same file (best of 3).
//
// Over a server the steps run three times in one run: on the quiet server, while two other
// clients commit (LIBRARY_BENCH_BUSY_RATE, 20 unless set, transactions a second each: one in
// another database of the cluster, one in the library's own), and quiet again; then side by
// side, with the statements the windows sent in each step when the server keeps
// pg_stat_statements (the busy clients' own are not counted).
//
//   library-bench-windows [--no-floor] FILE [SERVER]

#include "app/Unit2.h"
#include "app/forms.h"
#include "app/session.h"
#include "data/dataset.h"
#include "data/errors.h"
#include "data/schema.h"
#include "data/statement.h"
#include "desk/Unit4.h"
#include "desk/overdue_loans.h"
#include "desk/placement_sheet.h"
#include "desk/waiting_orders.h"
#include "reader/Unit22.h"
#include "reader/Unit5.h"
#include "shell/startup.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/guard.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

[[noreturn]] void die(const QString &text) {
    std::fprintf(stderr, "library-bench-windows: %s\n", text.toUtf8().constData());
    std::exit(1);
}

// Answers every box at once and keeps the texts: information OK, questions No. An error
// box means the step failed.
class AnsweringDialogs : public ui::Dialogs {
public:
    QStringList texts;
    QStringList errors;
    void information(const QString &text) override { texts << text; }
    bool question(const QString &text) override {
        texts << text;
        return false;
    }
    void error(const QString &text) override { errors << text; }
    std::optional<QString> openPicture() override { return std::nullopt; }
    std::optional<QString> savePicture() override { return std::nullopt; }
    // The overdue list's sheet goes where the run says.
    QString sheetPath;
    std::optional<QString> saveSpreadsheet(const QString &) override { return sheetPath; }
};

// Kilobytes from /proc/self/status ("VmHWM", "VmRSS").
long statusKb(const char *field) {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The machine's load, as /proc/loadavg gives it.
QString loadAverage() {
    QFile f("/proc/loadavg");
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString("unknown");
}

// Starts a new peak of the resident set (the kernel resets VmHWM to the current RSS).
bool resetPeak() {
    QFile f("/proc/self/clear_refs");
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

bool peakPerStep = false;

void settle() {
    for (int k = 0; k < 3; ++k) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A connection to `server` with its database replaced by `database` (none: the server's own).
PGconn *connectTo(const QString &server, const char *database) {
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(server.toUtf8().constData(), &error);
    if (!options) {
        const QString text = error ? QString::fromUtf8(error) : QString("cannot read the connection string");
        PQfreemem(error);
        die(text);
    }
    std::vector<const char *> keys, values;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        const bool isName = qstrcmp(o->keyword, "dbname") == 0;
        if (isName && database) {
            keys.push_back(o->keyword);
            values.push_back(database);
        } else if (o->val) {
            keys.push_back(o->keyword);
            values.push_back(o->val);
        }
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn *c = PQconnectdbParams(keys.data(), values.data(), 0);
    PQconninfoFree(options);
    return c;
}

// Runs `sql`; the error text, empty when it went well.
QString run(PGconn *c, const char *sql) {
    PGresult *r = PQexec(c, sql);
    const ExecStatusType status = PQresultStatus(r);
    PQclear(r);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK ? QString() : QString::fromUtf8(PQerrorMessage(c));
}

// Statements the windows send, as the server's pg_stat_statements counts them in the
// library's database (read where the extension is installed: the library's database or
// the server's own); -1 for each count when the server does not keep them.
class StatementCounter {
public:
    explicit StatementCounter(const QString &server) {
        if (server.isEmpty())
            return;
        PGconn *library = connectTo(server, nullptr);
        const QByteArray name = PQstatus(library) == CONNECTION_OK ? QByteArray(PQdb(library)) : QByteArray();
        for (PGconn *c : {library, connectTo(server, "postgres")}) {
            if (!conn_ && PQstatus(c) == CONNECTION_OK) {
                conn_ = c;
                sql_ = "select coalesce(sum(calls), 0) from pg_stat_statements s join pg_database d on d.oid = s.dbid"
                       " where d.datname = '" +
                       name +
                       "' and s.query not like '%pg_stat_statements%' and s.query not like '%library_bench_busy%'";
                if (total() >= 0)
                    continue;
                conn_ = nullptr;
            }
            PQfinish(c);
        }
    }
    ~StatementCounter() { PQfinish(conn_); }
    long total() {
        if (!conn_)
            return -1;
        PGresult *r = PQexec(conn_, sql_.constData());
        const long n = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 ? atol(PQgetvalue(r, 0, 0)) : -1;
        PQclear(r);
        return n;
    }

private:
    PGconn *conn_ = nullptr;
    QByteArray sql_;
};

// Another client of the server committing `rate` transactions a second, each an update of
// a row of its own temporary table, in `database` (none: the library's own).
class BusyWriter {
public:
    BusyWriter(const QString &server, const char *database, int rate)
        : conn_(connectTo(server, database)), period_(std::chrono::microseconds(1000000 / std::max(rate, 1))) {
        if (PQstatus(conn_) != CONNECTION_OK)
            die("the busy client cannot connect: " + QString::fromUtf8(PQerrorMessage(conn_)));
        for (const char *sql :
             {"create temporary table library_bench_busy (n bigint)", "insert into library_bench_busy values (0)"})
            if (const QString e = run(conn_, sql); !e.isEmpty())
                die("the busy client: " + e);
    }
    ~BusyWriter() {
        stop();
        PQfinish(conn_);
    }
    void start() {
        commits_ = 0;
        running_ = true;
        started_ = std::chrono::steady_clock::now();
        thread_ = std::thread([this] {
            auto next = std::chrono::steady_clock::now();
            while (running_) {
                if (const QString e = run(conn_, "update library_bench_busy set n = n + 1"); !e.isEmpty()) {
                    error_ = e;
                    return;
                }
                ++commits_;
                next += period_;
                std::this_thread::sleep_until(next);
            }
        });
    }
    // Stops; the commits a second it made, or the end on its error.
    double stop() {
        if (!thread_.joinable())
            return 0;
        running_ = false;
        thread_.join();
        if (!error_.isEmpty())
            die("the busy client: " + error_);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        return seconds > 0 ? commits_ / seconds : 0;
    }

private:
    PGconn *conn_;
    std::chrono::microseconds period_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<long> commits_{0};
    std::chrono::steady_clock::time_point started_;
    QString error_;
};

struct StepResult {
    QString what;
    double seconds = 0, peakMb = 0, heldMb = 0;
    long statements = -1;
};
std::vector<StepResult> results; // of the pass under way
StatementCounter *counter = nullptr;

// Runs one step and prints its line; `action` leaves the window drawn (events settled).
void step(AnsweringDialogs &dialogs, const QString &what, const std::function<void()> &action) {
    settle();
    peakPerStep = resetPeak();
    const long before = counter ? counter->total() : -1;
    QElapsedTimer t;
    t.start();
    try {
        action();
        settle();
    } catch (...) {
        die(what + ": " + ui::errorText(std::current_exception()));
    }
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    const long after = counter ? counter->total() : -1;
    if (!dialogs.errors.isEmpty())
        die(what + ": " + dialogs.errors.join(" / "));
    StepResult r{what, seconds, statusKb("VmHWM") / 1024.0, statusKb("VmRSS") / 1024.0,
                 before >= 0 && after >= 0 ? after - before : -1};
    results.push_back(r);
    std::printf("%s %9.3f %10.0f %10.0f", what.leftJustified(38).toUtf8().constData(), r.seconds, r.peakMb, r.heldMb);
    if (r.statements >= 0)
        std::printf(" %10ld", r.statements);
    std::printf("\n");
    std::fflush(stdout);
}

volatile size_t sink = 0;

// Seconds to prepare `sql` and step through at most `rows` rows of it (all when < 0),
// reading every column; best of 3.
double timeSteps(sqlite3 *db, const QString &sql, int rows, int *seen = nullptr) {
    double best = 1e30;
    for (int k = 0; k < 3; ++k) {
        QElapsedTimer t;
        t.start();
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &s, nullptr) != SQLITE_OK)
            die(sql + ": " + sqlite3_errmsg(db));
        int n = 0;
        size_t bytes = 0;
        while ((rows < 0 || n < rows) && sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0, columns = sqlite3_column_count(s); c < columns; ++c)
                bytes += size_t(sqlite3_column_bytes(s, c));
            ++n;
        }
        sqlite3_finalize(s);
        best = std::min(best, double(t.nsecsElapsed()) / 1e9);
        sink = sink + bytes; // used, so the columns are really fetched
        if (seen)
            *seen = n;
    }
    return best;
}

void printFloor(const QString &file) {
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        die(file + ": " + sqlite3_errmsg(db));
    std::printf("\nfloor, sqlite3 C API, best of 3\n");
    std::printf("%-30s %9s %14s %14s\n", "view", "rows", "first 50, s", "key column, s");
    for (const schema::Relation &r : schema::relations()) {
        if (!r.isView || r.key.isEmpty())
            continue;
        const QString view = schema::quoted(r.name), key = schema::quoted(r.key);
        int rows = 0;
        const double page = timeSteps(db, "select * from " + view + " order by " + key, 50);
        const double keys = timeSteps(db, "select " + key + " from " + view + " order by " + key, -1, &rows);
        std::printf("%s %9d %14.4f %14.4f\n", r.name.leftJustified(30).toUtf8().constData(), rows, page, keys);
    }
    sqlite3_close(db);
}

// One pass of the windows' steps; their figures are left in `results`.
void runPass(const QString &file, const QString &server, const QString &folder) {
    // A reader with exactly one new order, and that order's term, set so it is issued: read
    // where the windows will work, since a run over a server issues that order for good.
    QString readerKey, card, loans, firstKey, firstCard, firstLoans, librarianKey, librarianName, title;
    // A reader who had no new order is given a long list of them for the placement sheet.
    constexpr int kLongList = 1030;
    QString longKey, longCard;
    {
        data::Connection where("bench");
        try {
            where.open(server.isEmpty() ? file : server);
        } catch (const data::Error &e) {
            die(e.message());
        }
        auto scalar = [&](const QString &sql) {
            const auto q = where.prepare(sql);
            return q->next() ? q->value(0).toString() : QString();
        };
        // The generated histories are skewed, and the first such reader by key has a longer one
        // the larger the library: the reader timed has as many loans as the library's average,
        // so each scale times the same kind of reader. The first by key is picked too, apart.
        const QString average = scalar("select (select count(*) from Выдача) * 1.0 / (select count(*) from Читатели)");
        const QString oneNewOrder = "select o.Код_читателя as k,"
                                    " (select count(*) from Выдача v where v.Код_читателя = o.Код_читателя) as n"
                                    " from Заказы_книг o where o.Новый_заказ=true"
                                    " group by o.Код_читателя having count(*)=1";
        readerKey = scalar("select k from (" + oneNewOrder + ") x order by abs(n - " + average + "), k limit 1");
        firstKey = scalar("select k from (" + oneNewOrder + ") x order by k limit 1");
        if (readerKey.isEmpty())
            die("the library has no reader with exactly one new order");
        auto history = [&](const QString &key) {
            return std::pair{scalar("select Номер_билета from Читатели where Код_читателя=" + key),
                             scalar("select count(*) from Выдача where Код_читателя=" + key)};
        };
        std::tie(card, loans) = history(readerKey);
        std::tie(firstCard, firstLoans) = history(firstKey);
        librarianKey = scalar("select Код_библиотекаря from Библиотекари order by Фамилия limit 1");
        title = scalar("select Заглавие from Заглавия where Заглавие <> '' order by Код_заглавия limit 1");
        librarianName = scalar("select Фамилия || ' ' || Имя || ' ' || coalesce(Отчество, '')"
                               " from Библиотекари where Код_библиотекаря=" +
                               librarianKey);
        where.exec("update Заказы_книг set На_количество_дней=14 where Новый_заказ=true and Код_читателя=" + readerKey);

        longKey =
            scalar("select Код_читателя from Читатели r where not exists (select 1 from Заказы_книг o"
                   " where o.Код_читателя = r.Код_читателя and o.Новый_заказ=true) order by Код_читателя limit 1");
        if (longKey.isEmpty())
            die("every reader of the library has a new order");
        longCard = scalar("select Номер_билета from Читатели where Код_читателя=" + longKey);
        // Bindings spread over the library, so their placements are not all on a few pages.
        where.exec("insert into Заказы_книг (Код_читателя, Код_номера_переплета, Выдать_ли, На_количество_дней,"
                   " Новый_заказ) select " +
                   longKey +
                   ", Код_номера_переплета, false, 0, true from Переплеты where Код_номера_переплета % 7 = 3"
                   " order by Код_номера_переплета limit " +
                   QString::number(kLongList));
    }

    AnsweringDialogs dialogs;
    ui::Dialogs::install(&dialogs);
    results.clear();

    app::Forms &f = app::forms();
    step(dialogs, "creation of the 22 windows", [] { shell::createWindows(); });
    step(dialogs, "librarian activation", [&] {
        app::session() = TUserSession{"Библиотекарь", librarianKey.toInt(), librarianName};
        f.Form4->Show();
    });
    // Where a card is in the list is the benchmark's own business: a user clicks it.
    auto cardAt = [&](const QString &wanted) {
        for (int i = 0; i < f.Form4->ComboBox2->itemCount(); ++i)
            if (f.Form4->ADOQuery2->cellText(i, f.Form4->ADOQuery2->fieldIndex("Номер_билета")) == wanted)
                return i;
        die("no card " + wanted + " in the card-number box");
    };
    auto pick = [&](int i) {
        ui::ComboBox *box = f.Form4->ComboBox2;
        box->setCurrentIndex(i);
        emit box->activated(i);
    };
    const int firstAt = cardAt(firstCard), typicalAt = cardAt(card);
    step(dialogs, "reader pick, first by key (" + firstLoans + " loans)", [&] { pick(firstAt); });
    step(dialogs, "reader pick (" + loans + " loans)", [&] { pick(typicalAt); });
    step(dialogs, "issuing one order", [&] {
        if (f.Form4->ADOQuery5->recordCount() != 1)
            throw data::Error("the reader's order list does not hold one order");
        f.Form4->Button1->click();
        if (!dialogs.texts.contains("Заказ успешно обработан!"))
            throw data::Error("the order was not issued: " + dialogs.texts.join(" / "));
    });
    {
        // The sheet is written for real into the temporary folder; the desktop is not asked to open it.
        qputenv("TMPDIR", QFile::encodeName(folder));
        QStringList written;
        desk::XlsxSheetWriter writer([&](const QString &path) {
            written << path;
            return true;
        });
        desk::SheetWriter *previous = desk::SheetWriter::install(&writer);
        const int longAt = cardAt(longCard);
        step(dialogs, "reader pick (" + QString::number(kLongList) + " new orders)", [&] { pick(longAt); });
        step(dialogs, "placement sheet of " + QString::number(kLongList) + " orders", [&] {
            if (f.Form4->ADOQuery5->recordCount() != kLongList)
                throw data::Error("the reader's order list does not hold " + QString::number(kLongList) + " orders");
            f.Form4->Button3->click();
            if (written.size() != 1 || !QFileInfo(written[0]).isFile())
                throw data::Error("no placement sheet was written");
        });
        desk::SheetWriter::install(previous);
    }
    {
        // The lists across readers, opened from the menu as the librarian does; modal, so
        // each is closed again as soon as it is up.
        auto open = [&](QAction *item, const std::function<ui::Form *()> &window) {
            QTimer::singleShot(0, [&] {
                if (ui::Form *w = window())
                    w->Close();
            });
            item->trigger();
            if (!window() || window()->isVisible())
                throw data::Error("the list window was not made, or not closed");
        };
        step(dialogs, "orders waiting: the list opened", [&] {
            open(f.Form4->WaitingOrdersItem, [&]() -> ui::Form * { return f.Form4->WaitingOrders; });
            if (f.Form4->WaitingOrders->Model->rowCount() == 0)
                throw data::Error("the list of orders waiting is empty");
        });
        std::printf("  (%d orders waiting; %s)\n", f.Form4->WaitingOrders->Model->total(),
                    qPrintable(f.Form4->StatusBar1->panelText(TForm4::WaitingPanel)));
        step(dialogs, "loans overdue: the list opened", [&] {
            open(f.Form4->OverdueLoansItem, [&]() -> ui::Form * { return f.Form4->OverdueLoans; });
            if (f.Form4->OverdueLoans->Model->rowCount() == 0)
                throw data::Error("the list of loans overdue is empty");
        });
        const int overdue = f.Form4->OverdueLoans->Model->total();
        dialogs.sheetPath = QDir(folder).filePath("overdue.xlsx");
        step(dialogs, "loans overdue: saved as a sheet (" + QString::number(overdue) + ")", [&] {
            f.Form4->OverdueLoans->SaveButtonClick();
            if (!QFileInfo(dialogs.sheetPath).isFile())
                throw data::Error("no sheet of the loans overdue was written");
        });
    }
    f.Form4->Hide();
    step(dialogs, "reader activation", [&] {
        app::session() = TUserSession{"Читатель", readerKey.toInt(), card};
        f.Form5->Show();
    });
    step(dialogs, "search dialog, first show", [&] { f.Form22->Show(); });
    step(dialogs, "its title list, first drop-down", [&] { f.Form22->ComboBox6->showPopup(); });
    step(dialogs, "the title list dragged to its end", [&] {
        QScrollBar *bar = f.Form22->ComboBox6->view()->verticalScrollBar();
        bar->setValue(bar->maximum());
    });
    f.Form22->ComboBox6->hidePopup();
    step(dialogs, "its author list, first drop-down", [&] { f.Form22->ComboBox5->showPopup(); });
    f.Form22->ComboBox5->hidePopup();
    // A title typed as it is listed, and Enter: the box looks it up in its list, then the search runs.
    step(dialogs, "a title typed, Enter: the search", [&] {
        QLineEdit *edit = f.Form22->ComboBox6->lineEdit();
        edit->setFocus();
        edit->setText(title);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(edit, &press);
        if (f.Form22->ComboBox6->itemIndex() < 0 || f.Form22->isVisible())
            throw data::Error("the title typed was not found in its list, or the search did not close the dialog");
    });
    f.Form22->Hide();
    f.Form5->Hide();
    // A grid over all the bindings, dragged to its end: what it then shows is the last rows.
    {
        data::Query all(f.Form2->ADOConnection1, "all_bindings");
        all.setSql("select * from Запрос6_Переплеты");
        step(dialogs, "all bindings: open", [&] { all.open(); });
        step(dialogs, "all bindings: the last 40 rows", [&] {
            for (int row = all.recordCount() - 40; row < all.recordCount(); ++row)
                all.cellText(row, 1);
        });
    }
    step(dialogs, "login, the reader role chosen", [&] {
        ui::ComboBox *roles = f.Form2->ComboBox1;
        roles->setCurrentIndex(roles->findText("Читатель"));
        emit roles->activated(roles->currentIndex());
        if (f.Form2->ComboBox2->itemCount() == 0)
            throw data::Error("the login's card-number list is empty");
    });
    if (!peakPerStep)
        std::printf("(the peak is the process's peak so far: /proc/self/clear_refs is not writable here)\n");
    // Every open list the windows read whole, and why: a long one there costs what paging saves.
    std::printf("\nlists read whole\n%s %9s  %s\n", QString("dataset, relation").leftJustified(52).toUtf8().constData(),
                "rows", "why");
    for (QWidget *window : QApplication::topLevelWidgets())
        for (const data::Dataset *ds : window->findChildren<data::Dataset *>())
            if (ds->active() && !ds->storeChoice().paged)
                std::printf("%s %9d  %s\n",
                            (window->objectName() + "." + ds->objectName() + ", " + ds->updateRelation())
                                .leftJustified(52)
                                .toUtf8()
                                .constData(),
                            ds->rowsKnown(), ds->storeChoice().why.toUtf8().constData());

    shell::destroyWindows();
    ui::Dialogs::install(nullptr);
    {
        // A server keeps what the run wrote: the long order list goes again.
        data::Connection where("bench");
        try {
            where.open(server.isEmpty() ? file : server);
            where.exec("delete from Заказы_книг where Новый_заказ=true and Код_читателя=" + longKey);
        } catch (const data::Error &e) {
            die(e.message());
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    ui::Application application(qtArgc, argv);
    // The floor reads every view whole: left out when only the windows' steps are wanted.
    const bool floor = !(argc > 1 && qstrcmp(argv[1], "--no-floor") == 0);
    if (!floor) {
        --argc;
        ++argv;
    }
    if (argc < 2 || argc > 3 || argv[1][0] == '-') {
        std::puts("Использование: library-bench-windows [--no-floor] ФАЙЛ [СЕРВЕР]\n"
                  "СЕРВЕР: строка подключения к базе на сервере, в которую ФАЙЛ перенесён командой "
                  "«library-db copy ФАЙЛ СЕРВЕР»; окна тогда работают с сервером.");
        return 2;
    }
    const QString server = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString source = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    if (!QFileInfo(source).isFile())
        die("no file " + source);

    QTemporaryDir folder;
    const QString file = folder.filePath("Библиотека.mdb");
    if (!folder.isValid() || !QFile::copy(source, file))
        die("cannot copy " + source + " into a temporary folder");
    for (const char *suffix : {"-wal", "-shm"})
        if (QFileInfo::exists(source + suffix))
            QFile::copy(source + suffix, file + suffix);
    QDir::setCurrent(folder.path());
    // The copy, whatever the environment names, or the server holding the same library.
    qputenv("LIBRARY_DATABASE", (server.isEmpty() ? file : server).toLocal8Bit());

    std::printf("%s (%.1f MB)%s\n", source.toUtf8().constData(), QFileInfo(source).size() / 1048576.0,
                server.isEmpty() ? "" : qPrintable(", windows over the server " + server));
    std::printf("load average %s\n", loadAverage().toUtf8().constData());
    std::printf("%-38s %9s %10s %10.0f\n", "start (application only)", "", "", statusKb("VmRSS") / 1024.0);
    const char *columns = "%-38s %9s %10s %10s%s\n";
    if (server.isEmpty()) {
        std::printf(columns, "step", "seconds", "peak, MB", "held, MB", "");
        runPass(file, server, folder.path());
    } else {
        const QByteArray rateSet = qgetenv("LIBRARY_BENCH_BUSY_RATE");
        const int rate = rateSet.isEmpty() ? 20 : rateSet.toInt();
        StatementCounter statements(server);
        counter = &statements;
        const char *stmts = statements.total() >= 0 ? " statements" : "";
        std::printf("\nquiet server\n");
        std::printf(columns, "step", "seconds", "peak, MB", "held, MB", stmts);
        runPass(file, server, folder.path());
        const std::vector<StepResult> quiet = results;

        // The other database is made for the run and dropped after it.
        PGconn *admin = connectTo(server, "postgres");
        if (PQstatus(admin) != CONNECTION_OK)
            die("cannot connect to the server's own database: " + QString::fromUtf8(PQerrorMessage(admin)));
        PQsetNoticeProcessor(
            admin, [](void *, const char *) {}, nullptr); // "does not exist, skipping"
        run(admin, "drop database if exists library_bench_other");
        if (const QString e = run(admin, "create database library_bench_other"); !e.isEmpty())
            die("cannot create the busy client's database: " + e);
        std::vector<StepResult> busy;
        double otherRate = 0, ownRate = 0;
        {
            BusyWriter other(server, "library_bench_other", rate), own(server, nullptr, rate);
            other.start();
            own.start();
            std::printf("\nbusy server: %d commits a second in another database and %d in the library's\n", rate, rate);
            std::printf(columns, "step", "seconds", "peak, MB", "held, MB", stmts);
            runPass(file, server, folder.path());
            busy = results;
            otherRate = other.stop();
            ownRate = own.stop();
        }
        run(admin, "drop database if exists library_bench_other");
        PQfinish(admin);

        std::printf("\nquiet server again\n");
        std::printf(columns, "step", "seconds", "peak, MB", "held, MB", stmts);
        runPass(file, server, folder.path());
        const std::vector<StepResult> again = results;
        counter = nullptr;

        std::printf("\nside by side (the busy clients made %.1f and %.1f commits a second; load average %s)\n",
                    otherRate, ownRate, loadAverage().toUtf8().constData());
        std::printf("%-38s %8s %8s %8s %7s %8s %8s %8s\n", "step", "quiet,s", "busy,s", "quiet,s", "busy/q", "stmts q",
                    "stmts b", "stmts q");
        for (size_t i = 0; i < quiet.size() && i < busy.size() && i < again.size(); ++i) {
            const double best = std::min(quiet[i].seconds, again[i].seconds);
            std::printf("%s %8.3f %8.3f %8.3f %7.2f %8ld %8ld %8ld\n",
                        quiet[i].what.leftJustified(38).toUtf8().constData(), quiet[i].seconds, busy[i].seconds,
                        again[i].seconds, best > 0 ? busy[i].seconds / best : 0.0, quiet[i].statements,
                        busy[i].statements, again[i].statements);
        }
    }
    if (floor)
        printFloor(file);
    return 0;
}
