#include "import_mdb.h"
#include "import_child.h"
#include "import_dump.h"
#include "import_jet.h"
#include "import_pictures.h"
#include "tool_support.h"

#include "app/passwords.h"

#include "data/connection.h"
#include "data/database_location.h"
#include "data/schema.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryFile>

#include <sqlite3.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// How an old library file comes over:
//  * every table of our schema is looked for in the old file by name (letter case aside,
//    as Jet compares names), and every column of it likewise; what is missing, or of a
//    type whose values cannot come over exactly, stops the import before anything is
//    written, all of it named in one message. The publishers' table is the one whose
//    name the old program never used: when no table has our name for it, the one table
//    with all its columns stands in;
//  * values are read from the stored bytes (see import_jet.h) and written with their
//    counters, in one transaction, with foreign keys off so that a reference to a row
//    long deleted stays as it is (and is listed in the report);
//  * our own column Выдача.Возврат_обработан is derived from the old state;
//  * everything goes to a hidden file beside NEW, checked, and only then renamed to
//    NEW, never over an existing file. A failure removes the hidden file.

namespace {

using pictures_import::Picture;

void print(FILE *to, const QString &text) {
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), to);
    std::fflush(to);
}

QString plural(qint64 n, const char *one, const char *few, const char *many) {
    const qint64 m = n % 100, k = n % 10;
    const char *w = (m >= 11 && m <= 14) ? many : k == 1 ? one : (k >= 2 && k <= 4) ? few : many;
    return QString::number(n) + " " + QString::fromUtf8(w);
}
QString rowsText(qint64 n) { return plural(n, "строка", "строки", "строк"); }

QString seconds(qint64 ns) { return QString::number(double(ns) / 1e9, 'f', 3).replace('.', ',') + " с"; }

// Our column that the old file does not have: it is derived after the copy.
bool derivedColumn(const schema::Relation &t, const schema::Column &c) {
    return t.name == "Выдача" && c.name == "Возврат_обработан";
}

// Tables whose name the old program never spelled in its SQL, so an old file may call
// them otherwise.
bool nameIsFree(const QString &table) { return table == "Издательства"; }

bool typeFits(schema::Type ours, jet::Type old) {
    using S = schema::Type;
    using J = jet::Type;
    switch (ours) {
    case S::Counter:
    case S::Integer:
        return old == J::LongInt || old == J::Int || old == J::Byte;
    case S::Text:
    case S::Memo:
        return old == J::Text || old == J::Memo;
    case S::YesNo:
        return old == J::Bool;
    case S::DateTime:
        return old == J::DateTime;
    case S::Currency:
        return old == J::Money;
    case S::Picture:
        return old == J::Ole || old == J::Binary;
    }
    return false;
}

QString ourTypeName(const schema::Column &c) {
    switch (c.type) {
    case schema::Type::Counter:
        return "счётчик";
    case schema::Type::Integer:
        return "целое число";
    case schema::Type::Text:
        return "текст до " + QString::number(c.length) + " знаков";
    case schema::Type::YesNo:
        return "да/нет";
    case schema::Type::DateTime:
        return "дата/время";
    case schema::Type::Currency:
        return "денежная сумма";
    case schema::Type::Memo:
        return "текст любой длины (MEMO)";
    case schema::Type::Picture:
        return "изображение (объект OLE)";
    }
    return {};
}

// One table of ours and where its values come from.
struct TablePlan {
    const schema::Relation *ours = nullptr;
    const jet::Table *old = nullptr;
    QList<int> source; // per column of ours: the old column, -1 for a derived one
    int keySource = -1;
};

struct Plan {
    QList<TablePlan> tables;
    QStringList notes;   // what the report says about the mapping
    QStringList leftOut; // tables and columns of the old file that do not come over
};

Plan makePlan(const jet::File &old, const QString &oldShown) {
    Plan plan;
    QStringList problems, missing, columnsLeft;
    QSet<const jet::Table *> used;
    const QStringList ourTables = schema::tables();
    for (const QString &name : ourTables)
        if (const jet::Table *t = old.table(name))
            used.insert(t);
    for (const QString &name : ourTables) {
        const schema::Relation *ours = schema::find(name);
        TablePlan tp;
        tp.ours = ours;
        tp.old = old.table(name);
        if (!tp.old && nameIsFree(name)) {
            QList<const jet::Table *> candidates;
            for (const jet::Table &t : old.tables()) {
                if (used.contains(&t))
                    continue;
                bool all = true;
                for (const schema::Column &c : ours->columns)
                    all = all && (derivedColumn(*ours, c) || t.column(c.name));
                if (all)
                    candidates << &t;
            }
            if (candidates.size() == 1) {
                tp.old = candidates.first();
                used.insert(tp.old);
                plan.notes << "Таблица «" + tp.old->name + "» старого файла перенесена как «" + name +
                                  "»: у неё все столбцы этой таблицы.";
            }
        }
        if (!tp.old) {
            if (old.linkedTables().contains(name, Qt::CaseInsensitive))
                problems << "таблица «" + name +
                                "» в этом файле — лишь связь с таблицей другого файла; "
                                "переносите из файла, где она хранится";
            else
                missing << "«" + name + "»";
            continue;
        }
        for (const schema::Column &c : ours->columns) {
            if (derivedColumn(*ours, c)) {
                tp.source << -1;
                continue;
            }
            const jet::Column *oc = tp.old->column(c.name);
            if (!oc) {
                problems << "в таблице «" + tp.old->name + "» нет столбца «" + c.name + "»";
                tp.source << -1;
                continue;
            }
            if (!typeFits(c.type, oc->type))
                problems << "столбец «" + tp.old->name + "».«" + oc->name + "» имеет тип «" + jet::typeName(oc->type) +
                                "», а нужен " + ourTypeName(c);
            tp.source << int(oc - tp.old->columns.constData());
            if (c.name == ours->key)
                tp.keySource = tp.source.last();
        }
        for (const jet::Column &oc : tp.old->columns) {
            const schema::Column *match = nullptr;
            for (const schema::Column &c : ours->columns)
                if (c.name.compare(oc.name, Qt::CaseInsensitive) == 0)
                    match = &c;
            if (!match || derivedColumn(*ours, *match))
                columnsLeft << "столбец «" + tp.old->name + "».«" + oc.name + "»";
        }
        plan.tables << tp;
    }
    if (missing.size() == ourTables.size())
        problems.prepend("в нём нет ни одной таблицы библиотеки");
    else if (missing.size() > 1)
        problems.prepend("нет таблиц " + missing.join(", "));
    else if (missing.size() == 1)
        problems.prepend("нет таблицы " + missing.first());
    if (!problems.isEmpty()) {
        QString found;
        if (!missing.isEmpty()) { // perhaps another program's file
            QStringList names;
            for (const jet::Table &t : old.tables())
                names << "«" + t.name + "»";
            found = names.isEmpty() ? "\nТаблиц в файле нет." : "\nТаблицы файла: " + names.join(", ") + ".";
        }
        throw data::Error("Файл «" + oldShown + "» не подходит для переноса: " + problems.join("; ") + "." + found);
    }
    for (const jet::Table &t : old.tables())
        if (!used.contains(&t))
            plan.leftOut << "таблица «" + t.name + "» (" + rowsText(t.rowCount) + ")";
    plan.leftOut << columnsLeft;
    return plan;
}

// Progress on standard error: rewritten in place on a terminal, a line now and then
// otherwise.
class Progress {
public:
    Progress() : tty_(isatty(fileno(import_child::messages()))) {}
    void start(const QString &table, qint64 expected) {
        table_ = table;
        expected_ = expected;
        clock_.start();
        last_ = 0;
        if (tty_)
            show(0, false);
    }
    void rows(qint64 n) {
        if ((n & 1023) != 0)
            return;
        const qint64 now = clock_.elapsed();
        if (now - last_ < (tty_ ? 100 : 5000))
            return;
        last_ = now;
        show(n, false);
    }
    void done(qint64 n) { show(n, true); }

private:
    void show(qint64 n, bool final) {
        QString line = "  " + table_ + ": " +
                       (final || expected_ <= 0 ? rowsText(n) : QString::number(n) + " из " + rowsText(expected_));
        if (tty_)
            print(import_child::messages(), "\r" + line + "\033[K" + (final ? "\n" : ""));
        else
            print(import_child::messages(), line + (final ? "" : "…") + "\n");
    }
    bool tty_;
    QString table_;
    qint64 expected_ = 0, last_ = 0;
    QElapsedTimer clock_;
};

// The new database while it is written: a hidden file beside NEW, removed unless the
// import completes.
class NewFile {
public:
    // Writes into `temporary`, the hidden file reserved for it beside `target`.
    NewFile(const QString &target, const QString &temporary)
        : target_(QFileInfo(target).absoluteFilePath()), temp_(temporary) {
        const int rc = sqlite3_open_v2(QFile::encodeName(temp_).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        if (rc != SQLITE_OK)
            fail(rc);
    }
    ~NewFile() {
        if (db_)
            sqlite3_close(db_);
        if (!done_)
            for (const char *suffix : {"", "-journal", "-wal", "-shm"})
                QFile::remove(temp_ + suffix);
    }
    sqlite3 *db() const { return db_; }

    [[noreturn]] void fail(int rc) const {
        const int ext = db_ ? sqlite3_extended_errcode(db_) : rc;
        if ((ext & 0xff) == SQLITE_IOERR || (ext & 0xff) == SQLITE_FULL || (ext & 0xff) == SQLITE_CANTOPEN)
            throw data::Error("Не удалось записать новый файл «" + QFileInfo(target_).fileName() +
                              "»: нет места на диске или запись в папку запрещена.");
        throw data::sqliteError(db_, rc);
    }
    void exec(const QString &sql) {
        const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            fail(rc);
    }
    sqlite3_stmt *prepare(const QString &sql) {
        sqlite3_stmt *st = nullptr;
        const int rc = sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &st, nullptr);
        if (rc != SQLITE_OK)
            fail(rc);
        return st;
    }
    QList<QList<qint64>> integers(const QString &sql) {
        Statement st(prepare(sql));
        QList<QList<qint64>> rows;
        int rc;
        while ((rc = sqlite3_step(st.st)) == SQLITE_ROW) {
            QList<qint64> r;
            for (int i = 0; i < sqlite3_column_count(st.st); ++i)
                r << sqlite3_column_int64(st.st, i);
            rows << r;
        }
        if (rc != SQLITE_DONE)
            fail(rc);
        return rows;
    }
    qint64 integer(const QString &sql) { return integers(sql).value(0).value(0); }
    QString text(const QString &sql) {
        Statement st(prepare(sql));
        const int rc = sqlite3_step(st.st);
        if (rc != SQLITE_ROW)
            fail(rc);
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st.st, 0)));
    }

    // Makes the written file durable and gives it its name, refusing to replace a file
    // that appeared there meanwhile.
    void finish() {
        const int rc = sqlite3_close(db_);
        db_ = nullptr;
        if (rc != SQLITE_OK)
            throw data::DatabaseError("Не удалось закрыть новый файл: " + data::sqliteError(nullptr, rc).message(), rc);
        syncPath(temp_, false);
        const QByteArray from = QFile::encodeName(temp_), to = QFile::encodeName(target_);
        int r = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (r != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
            // A file system without that call: a hard link cannot replace a file either.
            r = ::link(from.constData(), to.constData());
            if (r == 0)
                ::unlink(from.constData());
            else if (errno == EPERM || errno == ENOTSUP || errno == ENOSYS) {
                // No hard links either (FAT): the last check is ours.
                if (QFileInfo::exists(target_))
                    errno = EEXIST;
                else
                    r = ::rename(from.constData(), to.constData());
            }
        }
        if (r != 0) {
            if (errno == EEXIST)
                throw data::Error("Файл «" + QFileInfo(target_).fileName() +
                                  "» появился, пока шёл перенос; он не перезаписан.");
            throw data::Error("Не удалось дать новому файлу имя «" + QFileInfo(target_).fileName() +
                              "»: " + QString::fromLocal8Bit(std::strerror(errno)) + ".");
        }
        done_ = true;
        syncPath(QFileInfo(target_).absolutePath(), true);
    }

    struct Statement {
        explicit Statement(sqlite3_stmt *s) : st(s) {}
        ~Statement() { sqlite3_finalize(st); }
        Statement(const Statement &) = delete;
        Statement &operator=(const Statement &) = delete;
        sqlite3_stmt *st;
    };

private:
    void syncPath(const QString &path, bool directory) {
        const int fd = ::open(QFile::encodeName(path).constData(), directory ? O_RDONLY | O_DIRECTORY : O_RDWR);
        if (fd < 0 || ::fsync(fd) != 0) {
            const int e = errno;
            if (fd >= 0)
                ::close(fd);
            if (!directory)
                throw data::Error(
                    "Не удалось записать новый файл на диск: " + QString::fromLocal8Bit(std::strerror(e)) + ".");
            return; // the file is complete; only the folder entry may be late
        }
        ::close(fd);
    }

    QString target_, temp_;
    sqlite3 *db_ = nullptr;
    bool done_ = false;
};

// Characters as SQLite's length() counts them (a surrogate pair is one).
qsizetype characters(const QString &s) {
    qsizetype n = s.size();
    for (QChar c : s)
        n -= c.isLowSurrogate();
    return n;
}

struct PictureCounts {
    qint64 bitmap = 0, header = 0, ole = 0, empty = 0;
    QStringList left; // "table, key=value, column: what"
};

struct Outcome {
    QList<QPair<QString, qint64>> rows; // per table of ours
    qint64 total = 0;
    qint64 readNs = 0, writeNs = 0, finishNs = 0, allNs = 0;
    PictureCounts pictures;
    QStringList dangling;
    qint64 processed = 0, unprocessed = 0;
    qint64 passwords = 0, adminPasswords = 0;
};

// Copies one table; returns the number of rows. Rows go in by kBatch per INSERT: one
// statement per row would spend more on the statement (and on the table's counter
// record) than on the row.
constexpr int kBatch = 64;

class TableCopy {
public:
    TableCopy(const TablePlan &tp, NewFile &out, Outcome &o) : tp_(tp), t_(*tp.ours), out_(out), o_(o) {
        for (int i = 0; i < t_.columns.size(); ++i)
            if (tp.source[i] >= 0)
                columns_ << i;
        one_ = out.prepare(insert(1));
        many_ = out.prepare(insert(kBatch));
    }
    ~TableCopy() {
        sqlite3_finalize(one_);
        sqlite3_finalize(many_);
    }

    // Takes one row; writes when a batch is full.
    void add(const QList<jet::Value> &row) {
        bind(many_, int(pending_.size()) * int(columns_.size()), row);
        pending_ << row;
        if (pending_.size() == kBatch) {
            const int rc = sqlite3_step(many_);
            sqlite3_reset(many_);
            if (rc != SQLITE_DONE)
                oneByOne(); // finds the row at fault and reports it
            sqlite3_clear_bindings(many_);
            pending_.clear();
        }
    }
    void flush() { oneByOne(); }

private:
    QString insert(int rows) const {
        QStringList names, marks;
        for (int i : columns_) {
            names << schema::quoted(t_.columns[i].name);
            marks << "?";
        }
        const QString values = "(" + marks.join(", ") + ")";
        QStringList all;
        for (int r = 0; r < rows; ++r)
            all << values;
        return "INSERT INTO " + schema::quoted(t_.name) + " (" + names.join(", ") + ") VALUES " + all.join(", ");
    }

    QString where(const QList<jet::Value> &row) const {
        const jet::Value &k = row[tp_.keySource];
        return "«" + t_.name + "», " + t_.key + "=" +
               (k.kind == jet::Value::Integer ? QString::number(k.integer) : "?");
    }

    void oneByOne() {
        const QList<QList<jet::Value>> rows = pending_;
        pending_.clear();
        counting_ = false; // the rows have been counted once
        for (const QList<jet::Value> &row : rows) {
            bind(one_, 0, row);
            const int rc = sqlite3_step(one_);
            sqlite3_reset(one_);
            if (rc != SQLITE_DONE) {
                const int ext = sqlite3_extended_errcode(out_.db());
                if (ext == SQLITE_CONSTRAINT_PRIMARYKEY || ext == SQLITE_CONSTRAINT_UNIQUE)
                    throw data::Error("В таблице " + where(row) +
                                      " встречается дважды; ключ должен быть "
                                      "единственным.");
                if ((ext & 0xff) == SQLITE_CONSTRAINT)
                    throw data::Error("Строка " + where(row) +
                                      " не записывается: " + data::sqliteError(out_.db(), rc).message());
                out_.fail(rc);
            }
        }
        counting_ = true;
    }

    // Binds the values of `row` from parameter `offset` + 1 on, as our columns keep them.
    void bind(sqlite3_stmt *st, int offset, const QList<jet::Value> &row) {
        auto fail = [&](const schema::Column &c, const QString &why) {
            throw data::Error("Значение не переносится без потерь: " + where(row) + ", столбец «" + c.name +
                              "»: " + why + ".");
        };
        for (int b = 0; b < columns_.size(); ++b) {
            const schema::Column &c = t_.columns[columns_[b]];
            const jet::Value &v = row[tp_.source[columns_[b]]];
            const int at = offset + b + 1;
            int rc = SQLITE_OK;
            if (v.isNull()) {
                if (c.type == schema::Type::Counter)
                    fail(c, "у строки нет значения счётчика");
                rc = sqlite3_bind_null(st, at);
            } else {
                switch (c.type) {
                case schema::Type::Counter:
                case schema::Type::Integer:
                case schema::Type::YesNo:
                case schema::Type::Currency:
                    rc = sqlite3_bind_int64(st, at, v.integer);
                    break;
                case schema::Type::Text:
                    if (v.text.size() > c.length && characters(v.text) > c.length)
                        fail(c, "текст длиннее " + plural(c.length, "знака", "знаков", "знаков") + " (" +
                                    QString::number(characters(v.text)) + ")");
                    [[fallthrough]];
                case schema::Type::Memo:
                    rc = sqlite3_bind_text16(st, at, v.text.utf16(), int(v.text.size() * 2), SQLITE_TRANSIENT);
                    break;
                case schema::Type::DateTime: {
                    char s[20];
                    const int length = jet::dateChars(v.real, s);
                    if (!length)
                        fail(c, "дата вне допустимого диапазона (число " + QString::number(v.real, 'g', 17) + ")");
                    rc = sqlite3_bind_text(st, at, s, length, SQLITE_TRANSIENT);
                    break;
                }
                case schema::Type::Picture: {
                    const Picture p = pictures_import::examine(v.bytes);
                    if (counting_)
                        count(p, where(row) + ", «" + c.name + "»: " + p.what);
                    rc = p.bytes.isEmpty()
                             ? sqlite3_bind_null(st, at)
                             : sqlite3_bind_blob(st, at, p.bytes.constData(), int(p.bytes.size()), SQLITE_TRANSIENT);
                    break;
                }
                }
            }
            if (rc != SQLITE_OK)
                out_.fail(rc);
        }
    }

    void count(const Picture &p, const QString &place) {
        switch (p.kind) {
        case Picture::Empty:
            break;
        case Picture::Bitmap:
            ++o_.pictures.bitmap;
            break;
        case Picture::HeaderBitmap:
            ++o_.pictures.header;
            break;
        case Picture::OleBitmap:
            ++o_.pictures.ole;
            break;
        case Picture::NotBitmap:
            ++o_.pictures.empty;
            o_.pictures.left << place;
            break;
        }
    }

    const TablePlan &tp_;
    const schema::Relation &t_;
    NewFile &out_;
    Outcome &o_;
    QList<int> columns_; // our columns that are written
    sqlite3_stmt *one_ = nullptr, *many_ = nullptr;
    QList<QList<jet::Value>> pending_; // rows bound to the batch, not written yet
    bool counting_ = true;
};

qint64 copyTable(jet::File &old, const TablePlan &tp, NewFile &out, Progress &progress, Outcome &o,
                 QHash<QString, qint64> &lastCounter) {
    TableCopy copy(tp, out, o);
    jet::File::Cursor cursor(old, *tp.old);
    QList<jet::Value> row;
    qint64 n = 0;
    progress.start(tp.ours->name, tp.old->rowCount);
    QElapsedTimer clock;
    for (;;) {
        clock.start();
        if (!cursor.next(row))
            break;
        o.readNs += clock.nsecsElapsed();
        clock.start();
        copy.add(row);
        o.writeNs += clock.nsecsElapsed();
        progress.rows(++n);
    }
    clock.start();
    copy.flush();
    o.writeNs += clock.nsecsElapsed();
    progress.done(n);
    if (n != tp.old->rowCount) // pages lost, or a count Access left wrong: either way rows may be missing
        throw data::Error("Из таблицы «" + tp.old->name + "» прочитано " + rowsText(n) + ", а в её описании их " +
                          QString::number(tp.old->rowCount) +
                          ": файл повреждён. Восстановите его в Access (Сервис → "
                          "Служебные программы → Сжать и восстановить базу данных) и повторите перенос.");
    if (tp.old->lastAutoNumber > 0)
        lastCounter[tp.ours->name] = tp.old->lastAutoNumber;
    return n;
}

// Refuses, before anything is read, a NEW that exists or has no folder.
void checkTarget(const QString &oldPath, const QString &newPath) {
    const QFileInfo target(newPath);
    if (target.exists() || target.isSymLink()) {
        QString hint = " Укажите имя нового файла или уберите этот.";
        if (QFileInfo(oldPath).canonicalFilePath() == target.canonicalFilePath())
            hint = " Это и есть старый файл: переименуйте его (например, в «" + target.completeBaseName() +
                   "-Access.mdb») и перенесите из него, новый файл займёт его прежнее имя.";
        throw data::Error("Файл «" + newPath + "» уже существует; перенос не перезаписывает файлы." + hint);
    }
    if (!QFileInfo(target.absolutePath()).isDir())
        throw data::Error("Папки «" + target.absolutePath() + "» для нового файла нет.");
}

// A loan marked returned has had its return processed unless its binding is still out
// because of it: the binding is not in stock and this is its latest loan. (An older
// returned loan of a binding that is out again was processed before the binding was lent
// again; a loan of a binding that is gone has nothing left to process.)
void deriveReturns(NewFile &out, Outcome &o) {
    out.exec("UPDATE Выдача SET Возврат_обработан = CASE WHEN Вернули = 1 AND NOT ("
             " EXISTS (SELECT 1 FROM Переплеты П WHERE П.Код_номера_переплета = Выдача.Код_номера_переплета"
             " AND П.Наличие = 0) AND Код_выдачи = (SELECT max(Д.Код_выдачи) FROM Выдача Д"
             " WHERE Д.Код_номера_переплета = Выдача.Код_номера_переплета)) THEN 1 ELSE 0 END");
    const QList<qint64> returned = out.integers("SELECT coalesce(sum(Вернули = 1 AND Возврат_обработан = 1), 0),"
                                                " coalesce(sum(Вернули = 1 AND Возврат_обработан = 0), 0) FROM Выдача")
                                       .value(0);
    o.processed = returned.value(0);
    o.unprocessed = returned.value(1);
}

// References to no row: kept and listed. Returns, per table pointed into, the largest
// key such a reference holds.
QHash<QString, qint64> listDangling(NewFile &out, const Plan &plan, Outcome &o) {
    QHash<QString, qint64> pointedAt;
    for (const TablePlan &tp : plan.tables) {
        const schema::Relation &t = *tp.ours;
        for (const schema::Column &c : t.columns) {
            if (c.references.isEmpty())
                continue;
            const schema::Relation *target = schema::find(c.references);
            const QString q = schema::quoted(c.name), key = schema::quoted(t.key), table = schema::quoted(t.name);
            const auto rows =
                out.integers("SELECT " + key + ", " + q + " FROM " + table + " WHERE " + q +
                             " IS NOT NULL AND NOT EXISTS (SELECT 1 FROM " + schema::quoted(target->name) + " WHERE " +
                             schema::quoted(target->key) + " = " + table + "." + q + ") ORDER BY " + key);
            for (const auto &r : rows) {
                o.dangling << "«" + t.name + "», " + t.key + "=" + QString::number(r[0]) + ": " + c.name + "=" +
                                  QString::number(r[1]) + " — в «" + target->name + "» нет такой записи";
                pointedAt[target->name] = qMax(pointedAt.value(target->name), r[1]);
            }
        }
    }
    return pointedAt;
}

// Counters go on after the last value the old file gave out (deleted rows included) and
// after every key an old reference holds, so that no new row takes the place of a row
// that was deleted.
void keepCounters(NewFile &out, const Plan &plan, const QHash<QString, qint64> &lastCounter,
                  const QHash<QString, qint64> &pointedAt) {
    for (const TablePlan &tp : plan.tables) {
        const schema::Relation &t = *tp.ours;
        if (t.columns.first().type != schema::Type::Counter)
            continue;
        const qint64 last = qMax(lastCounter.value(t.name), pointedAt.value(t.name));
        if (last <= 0)
            continue;
        for (const char *sql : {"UPDATE sqlite_sequence SET seq = max(seq, ?1) WHERE name = ?2",
                                "INSERT INTO sqlite_sequence (seq, name) SELECT ?1, ?2 WHERE NOT EXISTS"
                                " (SELECT 1 FROM sqlite_sequence WHERE name = ?2)"}) {
            NewFile::Statement st(out.prepare(QString::fromUtf8(sql)));
            sqlite3_bind_int64(st.st, 1, last);
            sqlite3_bind_text16(st.st, 2, t.name.utf16(), int(t.name.size() * 2), SQLITE_TRANSIENT);
            if (sqlite3_step(st.st) != SQLITE_DONE)
                out.fail(sqlite3_errcode(out.db()));
        }
    }
}

// Replaces every plain-text password of `column` by its hash; returns how many.
qint64 hashPasswords(NewFile &out, const QString &table, const QString &key, const QString &column) {
    QList<qint64> keys;
    QStringList plain;
    {
        NewFile::Statement st(out.prepare("SELECT " + schema::quoted(key) + ", " + schema::quoted(column) + " FROM " +
                                          schema::quoted(table) + " WHERE " + schema::quoted(column) +
                                          " IS NOT NULL ORDER BY 1"));
        int rc;
        while ((rc = sqlite3_step(st.st)) == SQLITE_ROW) {
            const QString value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st.st, 1)),
                                                    sqlite3_column_bytes(st.st, 1));
            if (!passwords::isHashed(value)) {
                keys << sqlite3_column_int64(st.st, 0);
                plain << value;
            }
        }
        if (rc != SQLITE_DONE)
            out.fail(rc);
    }
    const QStringList hashed = tool::hashAll(plain);
    NewFile::Statement update(out.prepare("UPDATE " + schema::quoted(table) + " SET " + schema::quoted(column) +
                                          " = ?1 WHERE " + schema::quoted(key) + " = ?2"));
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QByteArray h = hashed[i].toUtf8();
        sqlite3_bind_text(update.st, 1, h.constData(), int(h.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(update.st, 2, keys[i]);
        if (sqlite3_step(update.st) != SQLITE_DONE)
            out.fail(sqlite3_errcode(out.db()));
        sqlite3_reset(update.st);
    }
    return keys.size();
}

// It checks out: every row is there, and the file is sound.
void checkResult(NewFile &out, const Outcome &o) {
    for (const auto &[name, n] : o.rows) {
        const qint64 stored = out.integer("SELECT count(*) FROM " + schema::quoted(name));
        if (stored != n)
            throw data::Error("Проверка нового файла не прошла: в таблице «" + name + "» " + rowsText(stored) +
                              " вместо " + QString::number(n) + ".");
    }
    const QString integrity = out.text("PRAGMA integrity_check");
    if (integrity != "ok")
        throw data::Error("Проверка нового файла не прошла: " + integrity + ".");
}

QString report(const QString &oldShown, const QString &newPath, const Plan &plan, const jet::File &old,
               const Outcome &o) {
    QString r = "Перенос завершён: «" + oldShown + "» → «" + newPath + "».\n\nПеренесено строк:\n";
    int width = 0;
    for (const auto &[name, n] : o.rows)
        width = qMax(width, int(name.size()));
    for (const auto &[name, n] : o.rows)
        r += "  " + name.leftJustified(width + 2, ' ') + QString::number(n).rightJustified(9) + "\n";
    r += "  " + QString("Всего").leftJustified(width + 2, ' ') + QString::number(o.total).rightJustified(9) + "\n\n";
    const PictureCounts &pc = o.pictures;
    r += "Изображения: перенесено " + QString::number(pc.bitmap + pc.header + pc.ole) + " (файлов BMP — " +
         QString::number(pc.bitmap) + ", BMP с 8-байтовым заголовком — " + QString::number(pc.header) +
         ", извлечено из объектов OLE — " + QString::number(pc.ole) + "), оставлено пустыми — " +
         QString::number(pc.empty) + ".\n";
    for (const QString &l : pc.left)
        r += "  оставлено пустым: " + l + "\n";
    r += "Выдачи, отмеченные возвращёнными: " + QString::number(o.processed) + " — возврат уже обработан, " +
         QString::number(o.unprocessed) + " — переплёт ещё не в наличии, возврат ждёт обработки.\n";
    r += "Пароли открытым текстом заменены при переносе их хешами (читателей и библиотекарей — " +
         QString::number(o.passwords) + ", администратора — " + QString::number(o.adminPasswords) +
         "): в новой базе открытых паролей нет, входить можно с прежними паролями.\n";
    if (o.dangling.isEmpty()) {
        r += "Ссылок на несуществующие записи нет.\n";
    } else {
        r += "Ссылки на несуществующие записи (" + QString::number(o.dangling.size()) +
             "; строки перенесены как есть):\n";
        for (const QString &l : o.dangling)
            r += "  " + l + "\n";
    }
    for (const QString &n : plan.notes)
        r += n + "\n";
    if (!plan.leftOut.isEmpty())
        r += "Не перенесено (схема программы этого не знает): " + plan.leftOut.join(", ") + ".\n";
    if (!old.queries().isEmpty())
        r += "Сохранённые запросы старого файла не перенесены, представления новой базы построены по схеме "
             "программы: " +
             old.queries().join(", ") + ".\n";
    const auto perSecond = [](qint64 rows, qint64 ns) {
        return ns > 0 ? QString::number(qint64(double(rows) * 1e9 / double(ns))) : QString("—");
    };
    r += "Скорость: " + rowsText(o.total) + " за " + seconds(o.allNs) + ", " + perSecond(o.total, o.allNs) +
         " строк/с; чтение старого файла " + seconds(o.readNs) + " (" + perSecond(o.total, o.readNs) +
         " строк/с), запись новой базы " + seconds(o.writeNs) + " (" + perSecond(o.total, o.writeNs) +
         " строк/с), индексы, проверка и сохранение " + seconds(o.finishNs) + ".\n";
    return r;
}

void runImport(const QString &oldPath, const QString &newPath, const QString &temporary) {
    QElapsedTimer all;
    all.start();
    const QString oldShown = QFileInfo(oldPath).fileName();
    checkTarget(oldPath, newPath);
    jet::File old(oldPath);
    const Plan plan = makePlan(old, oldShown);
    qint64 expected = 0;
    for (const TablePlan &tp : plan.tables)
        expected += tp.old->rowCount;
    print(import_child::messages(), "Перенос «" + oldShown + "» в «" + QFileInfo(newPath).fileName() +
                                        "»: " + plural(plan.tables.size(), "таблица", "таблицы", "таблиц") +
                                        ", около " + rowsText(expected) + ".\n");

    NewFile out(newPath, temporary);
    // A hidden file that is removed on any failure needs no journal; one transaction.
    out.exec("PRAGMA journal_mode = OFF");
    out.exec("PRAGMA synchronous = OFF");
    out.exec("PRAGMA locking_mode = EXCLUSIVE");
    out.exec("PRAGMA cache_size = -65536");
    out.exec("PRAGMA foreign_keys = OFF");
    // The plain-text passwords are replaced before the file is complete: nothing of them
    // may stay in its free space.
    out.exec("PRAGMA secure_delete = ON");
    out.exec("BEGIN");
    // Tables first; their indexes, the views and the marks of our format after the data.
    QStringList later;
    for (const QString &statement : schema::createStatements()) {
        if (statement.startsWith("CREATE TABLE"))
            out.exec(statement);
        else
            later << statement;
    }

    Outcome o;
    Progress progress;
    QHash<QString, qint64> lastCounter;
    for (const TablePlan &tp : plan.tables) {
        const qint64 n = copyTable(old, tp, out, progress, o, lastCounter);
        o.rows << qMakePair(tp.ours->name, n);
        o.total += n;
    }

    QElapsedTimer finish;
    finish.start();
    print(import_child::messages(), "  Индексы, представления и проверка…\n");
    // Indexes and views first: the steps below look rows up by their references.
    for (const QString &statement : later)
        out.exec(statement);
    deriveReturns(out, o);
    o.passwords = hashPasswords(out, "Пароли", "Код_пароля", "Пароль");
    o.adminPasswords = hashPasswords(out, "Администратор", "Администратор", "Пароль_Администратора");
    keepCounters(out, plan, lastCounter, listDangling(out, plan, o));
    checkResult(out, o);
    out.exec("COMMIT");
    out.finish();
    o.finishNs = finish.nsecsElapsed();
    o.allNs = all.nsecsElapsed();
    print(stdout, report(oldShown, newPath, plan, old, o));
}

const char *kUsage = "Использование:\n"
                     "  library-db import-mdb СТАРЫЙ.mdb [НОВЫЙ]\n"
                     "      переносит данные библиотеки из файла Access 2000–2003 (Jet 4) в новый файл базы\n"
                     "      программы (по умолчанию — см. «library-db --help»); существующий файл\n"
                     "      не перезаписывается, старый файл не изменяется.\n"
                     "  library-db import-mdb --dump ФАЙЛ.mdb\n"
                     "      показывает все таблицы и значения файла Jet 4 так, как их читает перенос (JSON).\n";

} // namespace

int importMdbCommand(const QStringList &given) {
    QStringList args = given;
    const bool child = import_child::enterChild(args);
    const QString temporary = child ? args.value(0) : QString(); // empty for --dump
    if (child)
        args.removeFirst();
    QStringList files;
    bool dump = false;
    for (const QString &a : args) {
        if (a == "--dump")
            dump = true;
        else if (a == "-h" || a == "--help") {
            print(stdout, QString::fromUtf8(kUsage));
            return 0;
        } else
            files << a;
    }
    if (files.isEmpty() || files.size() > (dump ? 1 : 2)) {
        print(stderr, QString::fromUtf8(kUsage));
        return 2;
    }
    const auto ended = [](int code) {
        import_child::place().reported = 1;
        return code;
    };
    try {
        const QString oldShown = QFileInfo(files[0]).fileName();
        if (!child && dump)
            return import_child::runWatched({QString(), "--dump", files[0]}, {}, oldShown);
        if (!child) {
            const QString newPath = data::toolDatabaseFile(files.value(1));
            checkTarget(files[0], newPath);
            const import_child::Reservation reserved(newPath);
            return import_child::runWatched({reserved.path(), files[0], newPath}, reserved.path(), oldShown);
        }
        // The parent answers Ctrl+C and the like: it ends the child and cleans up.
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            std::signal(s, SIG_IGN);
        if (dump)
            dumpJetFile(files[0]);
        else
            runImport(files[0], files.value(1, data::Connection::defaultFileName()), temporary);
        return ended(0);
    } catch (const data::Error &e) {
        print(import_child::messages(),
              "library-db import-mdb: " + e.message() +
                  (dump ? "\n" : "\nНичего не записано: старый файл не изменён, новый не создан.\n"));
        return ended(1);
    } catch (const std::bad_alloc &) {
        print(import_child::messages(), "library-db import-mdb: не хватило памяти.\n");
        return ended(1);
    }
}
