// library-db import-mdb, run as the user runs it: a child process on copies of the Jet 4
// fixtures (and of copies edited at the page level, import_jet_editor.h), the result read
// back with plain SQL and opened by the program's own connection.

#include "import_jet_editor.h"
#include "support/registry.h"

#include "app/passwords.h"
#include "data/connection.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <limits>
#include <sys/resource.h>

using import_testing::JetEditor;

namespace {

// The fixtures are compiled in as a path and are only read: tests work on a copy, or on bytes that
// JetEditor loaded and saves elsewhere.
const QString kLibrary = QStringLiteral(LIBRARY_FIXTURES_DIR "/jet4-library/Библиотека-small.mdb");
const QString kExpected = QStringLiteral(LIBRARY_FIXTURES_DIR "/jet4-library/expected-small.json");
QString generic(const QString &name) { return QStringLiteral(LIBRARY_FIXTURES_DIR "/jet4/") + name; }

// The code stays -1 for a run that crashed or did not end in time. No test expects that value, so
// both show up as failures.
struct ToolRun {
    int code = -1;
    QString out, err;
};

// Runs `library-db import-mdb args` in `dir`; `fileSizeLimit` > 0 caps every file the
// tool writes (as a full disk would).
ToolRun runImport(const QStringList &args, const QString &dir, qint64 fileSizeLimit = 0) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProgram(QStringLiteral(LIBRARY_DB_TOOL));
    p.setArguments(QStringList{"import-mdb"} + args);
    // The modifier runs in the child between fork and exec, so the limit holds for the tool and
    // not for the test process.
    if (fileSizeLimit > 0)
        p.setChildProcessModifier([fileSizeLimit] {
            const rlimit r{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &r);
            // Going over the limit sends SIGXFSZ, which by default kills the process. When it is
            // ignored the write fails with an error instead, and an ignored signal stays ignored
            // across exec, so the tool gets to report it.
            std::signal(SIGXFSZ, SIG_IGN);
        });
    p.start();
    ToolRun r;
    // After five minutes the result is returned with code -1 and empty texts; the QProcess
    // destructor then kills the child.
    if (!p.waitForFinished(300000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString copyInto(const QString &from, const QString &dir, const QString &name) {
    const QString to = dir + "/" + name;
    // QFile::copy() refuses to overwrite, so a file of that name is removed first.
    QFile::remove(to);
    if (!QFile::copy(from, to))
        return {};
    // The copy gets mode 0644 whatever the fixture has. The old file can thus be read by everyone,
    // which gives the later check of the new file's permissions its meaning.
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return to;
}

QByteArray sha256(const QByteArray &b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex(); }
// Anything that can't be opened gives an empty result. A missing file therefore compares equal
// before and after a run.
QByteArray fileSha(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? sha256(f.readAll()) : QByteArray();
}

// Hidden names are included, so temporary files are seen, and the order by name lets tests compare
// the whole list.
QStringList entries(const QString &dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A result file opened read-only with plain SQL.
class Result {
public:
    // Each object takes the next number for its connection name. Qt replaces a connection when a
    // name is used again, so two results open at once must not share one.
    explicit Result(const QString &path) : name_("import-result-" + QString::number(++count_)) {
        db_ = QSqlDatabase::addDatabase("QSQLITE", name_);
        db_.setDatabaseName(path);
        // Qt applies the options when the connection opens, so they have to be set before open().
        db_.setConnectOptions("QSQLITE_OPEN_READONLY");
        ok_ = db_.open();
    }
    ~Result() {
        db_.close();
        // The member is emptied before removeDatabase(), because Qt warns and leaves queries
        // unusable when a handle to the connection still exists.
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    bool ok() const { return ok_; }
    // A failing statement is logged and gives an empty list, the same as a query without rows.
    QList<QVariantList> rows(const QString &sql) {
        QSqlQuery q(db_);
        QList<QVariantList> out;
        if (!q.exec(sql)) {
            qWarning() << sql << q.lastError().text();
            return out;
        }
        while (q.next()) {
            QVariantList r;
            for (int i = 0; i < q.record().count(); ++i)
                r << q.value(i);
            out << r;
        }
        return out;
    }
    // value() returns a default when the index is out of range, so a query without rows gives a
    // null variant.
    QVariant scalar(const QString &sql) { return rows(sql).value(0).value(0); }

private:
    static inline int count_ = 0;
    QString name_;
    QSqlDatabase db_;
    bool ok_ = false;
};

QJsonObject expectedFile() {
    QFile f(kExpected);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // A missing key or broken JSON gives an empty object at each step; libraryRoundTrip checks for
    // that before it compares.
    return QJsonDocument::fromJson(f.readAll()).object()["files"].toObject()["Библиотека-small.mdb"].toObject();
}

// What our column holds for a value of expected-small.json, in a form comparable with
// what QSQLITE reads (pictures and long texts by their SHA-256).
QVariant ours(const QString &type, const QJsonValue &v) {
    // Null is settled first, whatever the type, so an empty text and a missing value stay
    // different.
    if (v.isNull())
        return QVariant();
    // Whole numbers become 64-bit on both sides, so the variants compare by value and not by how
    // they were read.
    if (type == "counter" || type == "integer")
        return qlonglong(v.toInteger());
    if (type == "yesno")
        return qlonglong(v.toBool() ? 1 : 0);
    // Currency is a whole number of ten-thousandths. "12.5" splits into 12 and "5", the fraction
    // is filled up to "5000", and the result is 120000 + 5000 = 125000. Without a point the
    // fraction counts as "0000".
    if (type == "currency") {
        const QStringList parts = v.toString().split('.');
        return qlonglong(parts[0].toLongLong() * 10000 + parts.value(1).leftJustified(4, '0').toLongLong());
    }
    // A midnight time is dropped: "2005-12-01T00:00:00" becomes "2005-12-01", while any other time
    // stays behind a blank.
    if (type == "datetime") {
        QString s = v.toString().replace('T', ' ');
        return s.endsWith(" 00:00:00") ? s.left(10) : s;
    }
    if (type == "picture")
        return v.toObject()["sha256"].toString();
    if (v.isObject()) // a long text
        return v.toObject()["sha256_utf8"].toString();
    return v.toString();
}
// The counterpart of ours(): both must bring a value to the same form, so a change to one of them
// needs the same change in the other.
QVariant comparable(const QString &type, const QVariant &stored) {
    if (stored.isNull())
        return QVariant();
    if (type == "picture")
        return QString::fromLatin1(sha256(stored.toByteArray()));
    // The limit has to pick the same texts that the expected file gives as hashes. Otherwise a
    // hash would be compared with a plain text.
    if (type == "memo" && stored.toString().size() > 1000)
        return QString::fromLatin1(sha256(stored.toString().toUtf8()));
    if (stored.typeId() == QMetaType::LongLong || stored.typeId() == QMetaType::Int)
        return stored.toLongLong();
    return stored.toString();
}

// The JSON comes from standard output. When the run fails or prints something else, the result is
// an empty object and the checks of the caller fail.
QJsonObject dump(const QString &file, const QString &dir) {
    const ToolRun r = runImport({"--dump", file}, dir);
    if (r.code != 0)
        qWarning() << r.err;
    return QJsonDocument::fromJson(r.out.toUtf8()).object();
}
// An unknown table gives an empty object, so a test sees zero rows or columns.
QJsonObject dumpedTable(const QJsonObject &doc, const QString &name) {
    for (const QJsonValue &t : doc["tables"].toArray())
        if (t.toObject()["name"].toString() == name)
            return t.toObject();
    return {};
}

// A 24-bit bitmap file of w x h pixels.
QByteArray bitmap(int w, int h) {
    // A bitmap row is padded to a multiple of four bytes: 10 pixels take 30 bytes and get 32,
    // while 16 pixels take 48 and need no padding.
    const int stride = (w * 3 + 3) / 4 * 4;
    QByteArray b(54 + stride * h, '\0');
    // Writes the number with its lowest byte first, as bitmap headers want it.
    auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    // The size covers the whole file. The pixels start at byte 54, behind 14 bytes of file header
    // and the 40 bytes of the information header.
    put32(2, quint32(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, quint32(w));
    put32(22, quint32(h));
    b[26] = 1;
    b[28] = 24;
    // The pixels follow a pattern instead of one colour, so a shifted or shortened picture differs
    // from the original.
    for (int i = 54; i < b.size(); ++i)
        b[i] = char(i * 7);
    return b;
}

// Appends the low byte first; putU32 builds on it and sends the low half before the high one.
void putU16(QByteArray &b, quint16 v) { b.append(char(v & 0xff)).append(char(v >> 8)); }
void putU32(QByteArray &b, quint32 v) {
    putU16(b, quint16(v & 0xffff));
    putU16(b, quint16(v >> 16));
}

// `native` as Access keeps an embedded OLE object of class `oleClass`, padded to `size`
// bytes as the presentation data Access puts after the object would.
QByteArray accessOle(const QByteArray &oleClass, const QByteArray &native, int size) {
    // Both names carry their closing zero, and the lengths written below count it.
    const QByteArray name = QByteArray("Bitmap Image") + '\0', cls = oleClass + '\0';
    QByteArray b;
    putU16(b, 0x1C15);
    // The fixed part is 20 bytes long and the two names follow it. For "PBrush" that makes 20 + 13
    // + 7 = 40.
    putU16(b, quint16(20 + name.size() + cls.size()));
    putU32(b, 2);
    putU16(b, quint16(name.size()));
    putU16(b, quint16(cls.size()));
    // The two offsets count from the start of the header: the name begins at 20, the class right
    // behind it, at 33.
    putU16(b, 20);
    putU16(b, quint16(20 + name.size()));
    putU32(b, 0xffffffffu);
    b += name + cls;
    putU32(b, 0x0501);
    putU32(b, 2);
    putU32(b, quint32(cls.size()));
    b += cls;
    putU32(b, 0); // topic
    putU32(b, 0); // item
    // The length in front of the object is what marks its end, since filler bytes come after it.
    putU32(b, quint32(native.size()));
    b += native;
    putU32(b, 0x0501);
    putU32(b, 5); // a presentation block follows
    // The result has exactly the asked size, or is empty when the object is too long for it. The
    // caller puts it in the place of a photograph of that length.
    return b.size() <= size ? b + QByteArray(size - b.size(), '\0') : QByteArray();
}

// A bitmap file as the Object Packager carries it.
QByteArray package(const QByteArray &file) {
    QByteArray b;
    putU16(b, 2);
    // The explicit length is needed because the text has a zero byte inside: 10 bytes for the name
    // and 13 for the path, each with its closing zero, make 23.
    b += QByteArray("photo.bmp\0C:\\photo.bmp\0", 23);
    putU32(b, 0x00030000);
    const QByteArray temp("C:\\TEMP\\photo.bmp\0", 18);
    putU32(b, quint32(temp.size()));
    b += temp;
    // The file's own length stands right in front of its bytes, so it can be cut out exactly.
    putU32(b, quint32(file.size()));
    b += file;
    return b;
}

} // namespace

// Keeps nothing between tests: each test makes its own temporary folder and starts the tool as a
// new process, so they can run in any order.
class TestImportMdb : public QObject {
    Q_OBJECT

    // Photographs of readers 1 and 2 and of librarian 1 as the plain fixture imports them.
    QList<QByteArray> libraryPhotos() {
        // Imports the unchanged fixture and returns the photographs as stored in the result.
        // pictures() searches the old file for these same bytes, which works because the import
        // takes them over unaltered. A failed import gives an empty list.
        QTemporaryDir dir;
        copyInto(kLibrary, dir.path(), "old.mdb");
        if (runImport({"old.mdb", "new.db"}, dir.path()).code != 0)
            return {};
        // Declared after the folder, so it is destroyed first: the connection closes before the
        // folder is deleted.
        Result db(dir.path() + "/new.db");
        return {db.scalar("SELECT Фотография FROM Читатели WHERE Код_читателя = 1").toByteArray(),
                db.scalar("SELECT Фотография FROM Читатели WHERE Код_читателя = 2").toByteArray(),
                db.scalar("SELECT Фотография FROM Библиотекари WHERE Код_библиотекаря = 1").toByteArray()};
    }

private slots:
    // Every value of the library fixture arrives as expected-small.json says, the old
    // file is untouched, nothing else is left in the folder, and the report says it all.
    void libraryRoundTrip() {
        QTemporaryDir dir;
        const QString old = copyInto(kLibrary, dir.path(), "Старая.mdb");
        const QByteArray before = fileSha(old);
        // No new name is given, so the result takes the default name that the check of the folder
        // expects.
        const ToolRun r = runImport({"Старая.mdb"}, dir.path());
        QCOMPARE(r.code, 0);
        QCOMPARE(fileSha(old), before);
        QCOMPARE(entries(dir.path()), QStringList({"Библиотека.mdb", "Старая.mdb"}));

        const QJsonObject expected = expectedFile();
        QVERIFY(!expected.isEmpty());
        Result db(dir.path() + "/Библиотека.mdb");
        QVERIFY(db.ok());
        const QJsonObject tables = expected["tables"].toObject();
        QCOMPARE(tables.size(), 23);
        int compared = 0;
        for (auto it = tables.begin(); it != tables.end(); ++it) {
            const QJsonObject t = it.value().toObject();
            const QJsonArray columns = t["columns"].toArray();
            // The first column serves as the key. Rows are matched by position, so the expected
            // file must list them in rising order of this column.
            const QString key = columns[0].toObject()["name"].toString();
            QStringList names;
            for (const QJsonValue &c : columns)
                names << "\"" + c.toObject()["name"].toString() + "\"";
            // Names are quoted because some contain a blank, such as "Номер_ полки".
            const auto rows =
                db.rows("SELECT " + names.join(", ") + " FROM \"" + it.key() + "\" ORDER BY \"" + key + "\"");
            QCOMPARE(rows.size(), t["row_count"].toInt());
            // The report has a line for each table: two blanks, the name, more blanks and the
            // number of rows.
            QVERIFY2(QRegularExpression("\\n  " + it.key() + " +" + QString::number(rows.size()) + "\\n")
                         .match(r.out)
                         .hasMatch(),
                     qPrintable(it.key()));
            const QJsonArray expectedRows = t["rows"].toArray();
            for (int i = 0; i < rows.size(); ++i) {
                const QJsonObject e = expectedRows[i].toObject();
                for (int c = 0; c < columns.size(); ++c) {
                    const QString type = columns[c].toObject()["type"].toString();
                    const QString name = columns[c].toObject()["name"].toString();
                    const QVariant want = ours(type, e[name]), got = comparable(type, rows[i][c]);
                    // Hashes can't be compared as texts, so the stored one is verified against the
                    // old password. A null has nothing to verify and goes to the plain comparison
                    // below.
                    if ((name == "Пароль" || name == "Пароль_Администратора") && !want.isNull()) {
                        // Passwords come over as their hashes, and still match.
                        QVERIFY2(passwords::isHashed(got.toString()) &&
                                     passwords::verify(want.toString(), got.toString()),
                                 qPrintable(it.key() + "." + name + " row " + QString::number(i + 1)));
                        ++compared;
                        continue;
                    }
                    QVERIFY2(want == got, qPrintable(it.key() + "." + name + " row " + QString::number(i + 1) + ": " +
                                                     want.toString() + " != " + got.toString()));
                    ++compared;
                }
            }
        }
        // Guards against a loop that compares next to nothing, which would pass without proving
        // anything.
        QVERIFY(compared > 250);
        // Types as our schema has them: a date without time is a bare day; the empty
        // password is an empty text, not a null; the 8-byte header stays.
        QCOMPARE(db.scalar("SELECT Дата_выдачи FROM Выдача WHERE Код_выдачи = 2").toString(), QString("2005-12-01"));
        QCOMPARE(db.scalar("SELECT typeof(Пароль) FROM Пароли WHERE Код_пароля = 3").toString(), QString("text"));
        // The first eight bytes are the old header; 42 4D after them is "BM", the start of a
        // bitmap file.
        QCOMPARE(db.scalar("SELECT hex(substr(Фото_обложки, 1, 10)) FROM Издание WHERE Код_издания = 2").toString(),
                 QString("0100000162100000424D"));
        // Our own column: both returned loans are back in stock, the third is out.
        QCOMPARE(db.rows("SELECT Возврат_обработан FROM Выдача ORDER BY Код_выдачи"),
                 QList<QVariantList>({{1}, {1}, {0}}));
        // SQLite returns one row for each broken reference, so 0 means that every reference finds
        // its row.
        QCOMPARE(db.scalar("SELECT count(*) FROM pragma_foreign_key_check").toInt(), 0);

        QVERIFY(r.out.contains(QRegularExpression("\\n  Всего +57\\n")));
        // The numbers must add up: 4 bitmap files and 4 with a header are the 8 pictures brought
        // over.
        QVERIFY(r.out.contains("Изображения: перенесено 8 (файлов BMP — 4, BMP с 8-байтовым заголовком — 4, "
                               "извлечено из объектов OLE — 0), оставлено пустыми — 0."));
        QVERIFY(r.out.contains("Ссылок на несуществующие записи нет."));
        QVERIFY(
            r.out.contains("Пароли открытым текстом заменены при переносе их хешами (читателей и библиотекарей — 4, "
                           "администратора — 1): в новой базе открытых паролей нет"));
        // The file is read as raw bytes, so a password left in an unused part of a page would be
        // found as well.
        const QByteArray written = [&] {
            QFile f(dir.path() + "/Библиотека.mdb");
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QVERIFY(!written.contains(QString("моя книга").toUtf8()) && !written.contains("Adm1n_2004"));
        // The old copy could be read by everyone, yet the new file must not take over that
        // permission.
        QVERIFY(!(QFileInfo(dir.path() + "/Библиотека.mdb").permissions() & (QFile::ReadOther | QFile::WriteOther)));
        QVERIFY(r.out.contains(QRegularExpression("Скорость: 57 строк за [0-9,]+ с, [0-9]+ строк/с")));
        // Progress went table by table.
        QVERIFY(r.err.contains("  Читатели: 3 строки\n"));
        QVERIFY(r.err.contains("  Выдача: 3 строки\n"));
        // Tables have to be announced in the order in which they are imported, readers before the
        // loans that refer to them.
        QVERIFY(r.err.indexOf("Читатели:") < r.err.indexOf("Выдача:"));
    }

    // The program's own connection takes the result, plain-text passwords log in, the
    // views show the rows joined through the kept counters.
    void programOpensResult() {
        QTemporaryDir dir;
        copyInto(kLibrary, dir.path(), "old.mdb");
        QCOMPARE(runImport({"old.mdb"}, dir.path()).code, 0);
        data::Connection c("import-open");
        c.open(dir.path() + "/Библиотека.mdb");
        QSqlQuery q(c.database());
        // All questions share one query object, so each call drops the rows of the one before. A
        // failure or an empty result gives a null variant.
        auto value = [&](const QString &sql) {
            if (!q.exec(sql) || !q.next())
                return QVariant();
            return q.value(0);
        };
        const QString reader =
            value("SELECT Пароль FROM Пароли WHERE Тип_пользователя = 1 AND Код_читателя = 2").toString();
        QVERIFY(passwords::verify("моя книга", reader));
        // The same password with two blanks must fail: blanks are part of the text and are not
        // joined during the import.
        QVERIFY(!passwords::verify("моя  книга", reader));
        QVERIFY(passwords::verify(
            "LibRary2005",
            value("SELECT Пароль FROM Пароли WHERE Тип_пользователя = 0 AND Код_библиотекаря = 2").toString()));
        QVERIFY(passwords::verify(
            "Adm1n_2004", value("SELECT Пароль_Администратора FROM Администратор WHERE Администратор = 1").toString()));
        QCOMPARE(value("SELECT count(*) FROM Запрос4_Издания").toInt(), 4);
        QCOMPARE(value("SELECT count(*) FROM Запрос5_Создатели").toInt(), 4);
        QCOMPARE(value("SELECT count(*) FROM Запрос8_Пароли_Читателей").toInt(), 2);
        QCOMPARE(value("SELECT Заглавие FROM Запрос1_Выданные_книги WHERE Код_выдачи = 2").toString(),
                 QString("История сибирских острогов XVII века"));
        QCOMPARE(value("SELECT Город FROM Запрос4_Издания WHERE Код_издания = 2").toString(), QString("Новосибирск"));
        QCOMPARE(value("SELECT \"Номер_ полки\" FROM Запрос9_Размещения_переплетов WHERE Код_размещения = 4").toInt(),
                 3);
        // New rows take counters after the old ones.
        q.exec("INSERT INTO Авторы (Автор_ФИО) VALUES ('Новый автор') RETURNING Код_автора");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 4);
        // The statement is let go before the connection closes, as an unfinished one would still
        // hold on to the database.
        q.finish();
        c.close();
    }

    // Texts of every kind of the generic files, as their README gives them.
    void unicodeTexts() {
        QTemporaryDir dir;
        const QJsonObject t = dumpedTable(dump(generic("jackcess-testUnicodeCompV2003.mdb"), dir.path()), "Table");
        const QJsonArray rows = t["rows"].toArray();
        QCOMPARE(rows.size(), 8);
        // Holds the characters 1 to 255, control characters included; zero is left out.
        QString all255;
        for (int c = 1; c <= 255; ++c)
            all255 += QChar(c);
        // The text for ID n stands at place n - 1. The empty fourth entry only keeps the places
        // right, as that row is judged by its script. The literal is split after \x1d because a
        // hex escape would otherwise swallow the digits 5 and 2.
        const QStringList want = {"only ascii chars",
                                  "ääkkösiä",
                                  "Мир",
                                  QString(),
                                  "漢字仮名交じり文",
                                  QString::fromUtf8("3L9\x1d"
                                                    "52\x02_AB(¥\x05!!V"),
                                  "ümlaut",
                                  all255};
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(rows[i].toObject()["ID"].toInt(), i + 1);
            const QString s = rows[i].toObject()["Unicode"].toString();
            if (i == 3) { // polytonic Greek: Greek letters, blanks and an apostrophe only
                QVERIFY(s.size() > 10);
                for (QChar ch : s)
                    QVERIFY2(ch.script() == QChar::Script_Greek || ch == ' ' || ch == '\'', qPrintable(s));
            } else {
                QCOMPARE(s, want[i]);
            }
        }
    }

    // Memo, date, currency symbol, NULLs and an OLE object that is a Word document.
    void projectFile() {
        QTemporaryDir dir;
        const QJsonObject t = dumpedTable(dump(generic("jackcess-test2V2000.mdb"), dir.path()), "MSP_PROJECTS");
        QCOMPARE(t["columns"].toArray().size(), 74);
        // Counting by type checks all 74 columns at once: 22 + 10 + 9 + 12 + 6 + 2 + 12 + 1 = 74.
        QMap<QString, int> types;
        for (const QJsonValue &c : t["columns"].toArray())
            ++types[c.toObject()["type"].toString()];
        QCOMPARE(types, (QMap<QString, int>{{"bool", 22},
                                            {"datetime", 10},
                                            {"memo", 9},
                                            {"int", 12},
                                            {"longint", 6},
                                            {"double", 2},
                                            {"text", 12},
                                            {"ole", 1}}));
        const QJsonObject row = t["rows"].toArray()[0].toObject();
        QCOMPARE(row["PROJ_ID"].toInt(), 1);
        QCOMPARE(row["PROJ_NAME"].toString(), QString("Project1"));
        QCOMPARE(row["PROJ_INFO_CURRENT_DATE"].toString(), QString("2006-02-03 08:00:00"));
        QCOMPARE(row["PROJ_OPT_CURRENCY_SYMBOL"].toString(), QString("£"));
        QVERIFY(row["PROJ_INFO_STATUS_DATE"].isNull());
        int memoNulls = 0, longest = 0, dateNulls = 0;
        for (const QJsonValue &c : t["columns"].toArray()) {
            const QString name = c.toObject()["name"].toString(), type = c.toObject()["type"].toString();
            if (type == "memo") {
                // A bool adds 0 or 1 here. A null memo reads as an empty string, so it doesn't
                // affect the longest length.
                memoNulls += row[name].isNull();
                longest = qMax(longest, int(row[name].toString().size()));
            }
            if (type == "datetime")
                dateNulls += row[name].isNull();
        }
        QCOMPARE(memoNulls, 5);
        QCOMPARE(longest, 348);
        QCOMPARE(dateNulls, 2);
        // For an OLE value the dump gives a description in place of the bytes: its size, the kind
        // of picture found and, in words, what it is.
        const QJsonObject ole = row["RESERVED_BINARY_DATA"].toObject();
        QCOMPARE(ole["bytes"].toInt(), 22970);
        QCOMPARE(ole["picture"].toString(), QString("none"));
        QCOMPARE(ole["what"].toString(), QString("объект OLE «Word.Document.8», не рисунок BMP"));
    }

    // Table and column names with blanks, hyphens and accents; accented data; dates.
    void oddNames() {
        QTemporaryDir dir;
        const QJsonObject doc = dump(generic("el3um4s-test2-copi.mdb"), dir.path());
        // Each entry joins the name and the number of rows, so one comparison covers names, order
        // and counts.
        QStringList names;
        for (const QJsonValue &t : doc["tables"].toArray())
            names << t.toObject()["name"].toString() + ":" + QString::number(t.toObject()["rows"].toArray().size());
        QCOMPARE(names, QStringList({"Colors:7", "Colors Table Two:7", "Colors-Table Others:7", "Dictionary:4",
                                     "Users:7", "Colors 1°à:7"}));
        const QJsonArray users = dumpedTable(doc, "Users")["rows"].toArray();
        QCOMPARE(users[6].toObject()["UserName 1°"].toString(), QString("aàeèéiìoòuù"));
        QCOMPARE(users[0].toObject()["UserValue 2à"].toInt(), 12);
        QCOMPARE(users[0].toObject()["UserCategory 3ò"].toString(), QString("C"));
        for (const QJsonValue &u : users) {
            const QString day = u.toObject()["UserBirthday"].toString();
            // The pattern takes a bare day from 1970 to 2002. A time behind it would fail, because
            // the expression is anchored at the end.
            QVERIFY2(QRegularExpression("^(19[7-9][0-9]|200[0-2])-[01][0-9]-[0-3][0-9]$").match(day).hasMatch(),
                     qPrintable(day));
        }
    }

    // Dates and currency come from the stored numbers themselves, also where libmdb's
    // own date strings are wrong (before 1899-12-30).
    void storedNumbers_data() {
        QTest::addColumn<double>("days");
        QTest::addColumn<QString>("text");
        QTest::newRow("day zero") << 0.0 << "1899-12-30";
        // The whole part counts days back from 1899-12-30, but the fraction still runs forward
        // within the day: -1.25 is one day back, the 29th, and a quarter of a day gives 06:00.
        QTest::newRow("before day zero, with time") << -1.25 << "1899-12-29 06:00:00";
        // The whole part is zero here, so the day stays the 30th; the half gives 12:00 and doesn't
        // go back to the 29th.
        QTest::newRow("half a day before day zero") << -0.5 << "1899-12-30 12:00:00";
        QTest::newRow("1800") << -36522.5 << "1800-01-01 12:00:00";
        QTest::newRow("first day Jet holds") << -657434.0 << "0100-01-01";
        // The fraction 86399/86400 is one second short of a full day, and it must not be rounded
        // into the year 10000.
        QTest::newRow("last second Jet holds") << 2958465.0 + 86399.0 / 86400.0 << "9999-12-31 23:59:59";
        // One ten-millionth of a day is less than a hundredth of a second. Rounded to seconds the
        // value becomes midnight of the next day, so the date moves on and the time is dropped.
        QTest::newRow("rounds up into the next day") << 38628.9999999 << "2005-10-04";
        // 9 hours and 40 minutes are 580 of the 1440 minutes of a day.
        QTest::newRow("minutes") << 38628.0 + (9 * 60 + 40) / 1440.0 << "2005-10-03 09:40:00";
    }
    void storedNumbers() {
        QFETCH(double, days);
        QFETCH(QString, text);
        QTemporaryDir dir;
        JetEditor e;
        QVERIFY(e.load(kLibrary));
        QVERIFY(e.setDouble("Код_размещения", 3, "Дата_изъятия", days)); // NULL before
        // The largest 64-bit number shows that the price stays a whole number all the way: a
        // double can't hold it exactly.
        QVERIFY(e.setInt64("Код_издания", 1, "Цена", std::numeric_limits<qint64>::max()));
        // All bits are set here, so a value read without its sign would come out as something else
        // than -1.
        QVERIFY(e.setInt64("Код_издания", 2, "Цена", -1));
        QVERIFY(e.save(dir.path() + "/old.mdb"));
        const ToolRun r = runImport({"old.mdb", "new.db"}, dir.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        Result db(dir.path() + "/new.db");
        QCOMPARE(db.scalar("SELECT Дата_изъятия FROM Размещение WHERE Код_размещения = 3").toString(), text);
        // Another date of the same row, to show that the edit touched only the field it was meant
        // for.
        QCOMPARE(db.scalar("SELECT Дата_размещения FROM Размещение WHERE Код_размещения = 3").toString(),
                 QString("2004-09-04"));
        QCOMPARE(db.scalar("SELECT Цена FROM Издание WHERE Код_издания = 1").toLongLong(),
                 std::numeric_limits<qint64>::max());
        QCOMPARE(db.scalar("SELECT Цена FROM Издание WHERE Код_издания = 2").toLongLong(), -1LL);
        // The dump must agree with the import. The loan of the place with key 3 is the third row,
        // hence index 2.
        const QJsonObject t = dumpedTable(dump("old.mdb", dir.path()), "Размещение");
        QCOMPARE(t["rows"].toArray()[2].toObject()["Дата_изъятия"].toString(), text);
    }

    // A memo and a picture far longer than libmdb's bind size (16 KB) and than a page
    // chain of a few links come over whole.
    void longValues() {
        QString memo;
        // Every line carries its number, so a lost, repeated or misplaced piece changes the text.
        // Cyrillic, CJK characters, quotes, a tab and line ends are all mixed in.
        for (int i = 1; memo.size() < 100000; ++i)
            memo += QString("Строка %1: «ёлки» и \"палки\", 漢字, tab\there.\r\n").arg(i);
        const QByteArray cover = bitmap(600, 500);
        // 600 pixels take 1800 bytes a row; 500 rows and the 54 header bytes make 900054.
        QVERIFY(cover.size() > 800000);
        JetEditor e;
        QVERIFY(e.load(kLibrary));
        QVERIFY(e.setLongValue("Код_аннотации", 2, "Аннотация", JetEditor::ucs2(memo)));
        QVERIFY(e.setLongValue("Код_издания", 3, "Фото_обложки", cover));
        QTemporaryDir dir;
        QVERIFY(e.save(dir.path() + "/old.mdb"));
        const ToolRun r = runImport({"old.mdb"}, dir.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        Result db(dir.path() + "/Библиотека.mdb");
        QCOMPARE(db.scalar("SELECT Аннотация FROM Аннотации WHERE Код_аннотации = 2").toString(), memo);
        QCOMPARE(db.scalar("SELECT Фото_обложки FROM Издание WHERE Код_издания = 3").toByteArray(), cover);
        // A neighbouring row must still be readable after the long value was put in beside it.
        QCOMPARE(db.scalar("SELECT Аннотация FROM Аннотации WHERE Код_аннотации = 1").toString().left(7),
                 QString("Учебник"));
        const QJsonObject t = dumpedTable(dump("old.mdb", dir.path()), "Аннотации");
        QCOMPARE(t["rows"].toArray()[1].toObject()["Аннотация"].toString(), memo);
    }

    // Возврат_обработан from the old state: returned and back in stock, or returned with
    // the binding out again on a later loan, is processed; returned with the binding still
    // out on this very loan waits for processing.
    void returnedLoans() {
        QTemporaryDir dir;
        JetEditor e;
        QVERIFY(e.load(kLibrary));
        // Loan 1 (returned) is of binding 3, which loan 3 has out now; loan 3 is marked returned.
        QVERIFY(e.setInt32("Код_выдачи", 1, "Код_номера_переплета", 3));
        // Loan 3 becomes a returned loan whose binding is still marked as out.
        QVERIFY(e.setBool("Код_выдачи", 3, "Вернули", true));
        QVERIFY(e.save(dir.path() + "/old.mdb"));
        const ToolRun r = runImport({"old.mdb"}, dir.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        Result db(dir.path() + "/Библиотека.mdb");
        // Loan 1 is processed because its binding went out again on loan 3. Loan 2 is processed
        // because binding 5 is in stock. Loan 3 is the latest loan of a binding that is still out,
        // so it gets 0.
        QCOMPARE(db.rows("SELECT Код_выдачи, Код_номера_переплета, Вернули, Возврат_обработан FROM Выдача ORDER BY 1"),
                 QList<QVariantList>({{1, 3, 1, 1}, {2, 5, 1, 1}, {3, 3, 1, 0}}));
        QVERIFY(r.out.contains("Выдачи, отмеченные возвращёнными: 2 — возврат уже обработан, 1 — переплёт ещё не в "
                               "наличии, возврат ждёт обработки."));
    }

    // References to rows that do not exist stay as they are, are listed, and no new row
    // will ever take the key they hold.
    void danglingReferences() {
        QTemporaryDir dir;
        JetEditor e;
        QVERIFY(e.load(kLibrary));
        // The keys 17, 40 and 9 have no rows in the fixture, so each edit makes exactly one broken
        // reference.
        QVERIFY(e.setInt32("Код_выдачи", 3, "Код_читателя", 17));
        QVERIFY(e.setInt32("Код_заказа", 2, "Код_номера_переплета", 40));
        QVERIFY(e.setInt32("Код_пароля", 4, "Код_библиотекаря", 9));
        QVERIFY(e.save(dir.path() + "/old.mdb"));
        const ToolRun r = runImport({"old.mdb"}, dir.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        Result db(dir.path() + "/Библиотека.mdb");
        QCOMPARE(db.scalar("SELECT Код_читателя FROM Выдача WHERE Код_выдачи = 3").toInt(), 17);
        QCOMPARE(db.scalar("SELECT Код_номера_переплета FROM Заказы_книг WHERE Код_заказа = 2").toInt(), 40);
        // The three planted references are found again in the result: the rows came over and were
        // neither dropped nor emptied.
        QCOMPARE(db.scalar("SELECT count(*) FROM pragma_foreign_key_check").toInt(), 3);
        // The list goes by table, not in the order of the edits above, and names the row, the
        // value and the table where it is missing.
        QVERIFY(
            r.out.contains("Ссылки на несуществующие записи (3; строки перенесены как есть):\n"
                           "  «Пароли», Код_пароля=4: Код_библиотекаря=9 — в «Библиотекари» нет такой записи\n"
                           "  «Заказы_книг», Код_заказа=2: Код_номера_переплета=40 — в «Переплеты» нет такой записи\n"
                           "  «Выдача», Код_выдачи=3: Код_читателя=17 — в «Читатели» нет такой записи\n"));
        // sqlite_sequence holds the last key given out. With 17 stored there, the next reader gets
        // 18 and can't become the borrower of loan 3 by accident.
        QCOMPARE(db.scalar("SELECT seq FROM sqlite_sequence WHERE name = 'Читатели'").toInt(), 17);
        QCOMPARE(db.scalar("SELECT seq FROM sqlite_sequence WHERE name = 'Переплеты'").toInt(), 40);
        QCOMPARE(db.scalar("SELECT seq FROM sqlite_sequence WHERE name = 'Библиотекари'").toInt(), 9);
        // Nothing refers to a loan beyond the existing ones, so here the counter simply stands at
        // the highest key.
        QCOMPARE(db.scalar("SELECT seq FROM sqlite_sequence WHERE name = 'Выдача'").toInt(), 3);
    }

    // A picture wrapped as an Access OLE object (Paint's or the Object Packager's) gives
    // the bitmap it holds; a picture that is no bitmap is reported and left empty.
    void pictures() {
        const QList<QByteArray> photos = libraryPhotos();
        QCOMPARE(photos.size(), 3);
        const QByteArray &photo1 = photos[0], &photo2 = photos[1], &photo3 = photos[2];
        QCOMPARE(photo1.size(), 3126);
        // Eight bytes more than the other two: this photograph is one with the 8-byte header.
        QCOMPARE(photo2.size(), 3134);
        QCOMPARE(photo3.size(), 3126);
        // The two bitmaps differ in size, 822 and 694 bytes, so one can't be taken for the other.
        const QByteArray paint = bitmap(16, 16), packaged = bitmap(10, 20);
        // The length is given because the fifth byte is zero, where a plain C string would end.
        QByteArray jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);
        // Filled up to the length of the photograph it replaces, as accessOle() does for the other
        // two.
        jpeg += QByteArray(photo2.size() - jpeg.size(), 'j');
        JetEditor e;
        QVERIFY(e.load(kLibrary));
        QVERIFY(e.replaceOnce(photo1, accessOle("PBrush", paint, photo1.size())));
        QVERIFY(e.replaceOnce(photo2, jpeg));
        QVERIFY(e.replaceOnce(photo3, accessOle("Package", package(packaged), photo3.size())));
        QTemporaryDir dir;
        QVERIFY(e.save(dir.path() + "/old.mdb"));
        const ToolRun r = runImport({"old.mdb"}, dir.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        Result db(dir.path() + "/Библиотека.mdb");
        QCOMPARE(db.scalar("SELECT Фотография FROM Читатели WHERE Код_читателя = 1").toByteArray(), paint);
        // Null, not an empty value: the row stays and only its picture is missing.
        QVERIFY(db.scalar("SELECT Фотография FROM Читатели WHERE Код_читателя = 2").isNull());
        QCOMPARE(db.scalar("SELECT Фотография FROM Библиотекари WHERE Код_библиотекаря = 1").toByteArray(), packaged);
        // Against the plain fixture two bitmap files became OLE objects, 4 - 2 = 2, and one with a
        // header became the JPEG, 4 - 1 = 3. With the two taken from OLE objects that makes 7, and
        // one is left empty.
        QVERIFY2(r.out.contains("Изображения: перенесено 7 (файлов BMP — 2, BMP с 8-байтовым заголовком — 3, "
                                "извлечено из объектов OLE — 2), оставлено пустыми — 1.\n"
                                "  оставлено пустым: «Читатели», Код_читателя=2, «Фотография»: рисунок JPEG, не BMP\n"),
                 qPrintable(r.out));
    }

    // What our schema does not know is named and left behind; the publishers' table may
    // have another name in an old file.
    void leftBehindAndFreeName() {
        JetEditor e;
        QVERIFY(e.load(kLibrary));
        // Gives the file one more table, under a name the program's schema doesn't have.
        QVERIFY(e.duplicateNamedRow("Места", "Архив"));
        QVERIFY(e.rename("Издательства", "Издательство"));
        QTemporaryDir dir;
        QVERIFY(e.save(dir.path() + "/old.mdb"));
        const ToolRun r = runImport({"old.mdb"}, dir.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // The renamed table is recognised by its columns, and the report must tell the user of it.
        QVERIFY(r.out.contains("Таблица «Издательство» старого файла перенесена как «Издательства»: у неё все столбцы "
                               "этой таблицы.\n"));
        QVERIFY(r.out.contains("Не перенесено (схема программы этого не знает): таблица «Архив» (2 строки).\n"));
        // The publisher is read under the schema's own name, which shows that the rows arrived in
        // the right table.
        Result db(dir.path() + "/Библиотека.mdb");
        QCOMPARE(db.scalar("SELECT Название FROM Издательства WHERE Код_издательства = 3").toString(),
                 QString("Полиграф-Сервис"));
        QCOMPARE(db.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'Архив'").toInt(), 0);
    }

    // Every failure says why, exits non-zero and leaves the folder as it was.
    void refusals_data() {
        // The kind decides how refusals() prepares the folder; the message is a piece of what the
        // tool must print for it.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("Jet 3 header") << "jet3"
                                      << "Access 97 (формат Jet 3)";
        QTest::newRow("Access 2007 header") << "ace"
                                            << "Access 2007 или новее";
        QTest::newRow("text file") << "text"
                                   << "не является базой данных Access (Jet)";
        QTest::newRow("missing file") << "missing"
                                      << "не найден";
        QTest::newRow("folder") << "folder"
                                << "папка, а не файл";
        QTest::newRow("existing NEW") << "exists"
                                      << "уже существует; перенос не перезаписывает файлы";
        QTest::newRow("table missing") << "no table"
                                       << "не подходит для переноса: нет таблицы «Места».";
        QTest::newRow("column missing") << "no column"
                                        << "в таблице «Места» нет столбца «Номер_ полки»";
        QTest::newRow("column of another type")
            << "type"
            << "столбец «Места».«Номер_комнаты» имеет тип «Текстовый», а нужен целое число";
        // The 1003 are the 3 rows of the fixture and the 1000 appended by the test, which the
        // table's description still counts after their pages are cut off.
        QTest::newRow("rows lost")
            << "lost"
            << "Из таблицы «Выдача» прочитано 3 строки, а в её описании их 1003: файл повреждён.";
        QTest::newRow("another program's file") << "generic"
                                                << "не подходит для переноса: в нём нет ни одной таблицы библиотеки.";
        QTest::newRow("no room to write") << "full"
                                          << "нет места на диске или запись в папку запрещена";
    }
    void refusals() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString old = dir.path() + "/old.mdb";
        JetEditor e;
        // The fixture is loaded for every kind, but this happens in memory: for the kinds text,
        // folder, generic and missing it is never saved.
        QVERIFY(e.load(kLibrary));
        if (kind == "jet3")
            e.setVersion(0);
        else if (kind == "ace")
            QVERIFY(e.replaceOnce("Standard Jet DB", "Standard ACE DB"));
        else if (kind == "no table")
            QVERIFY(e.rename("Места", "Мест_"));
        else if (kind == "lost") { // the last pages of a table are cut off the end of the file
            QVERIFY(e.appendRows("Код_выдачи", 1000));
            // Cuts the file back to the fixture's own length, which removes what the appended rows
            // added at the end but not the count kept further in front.
            e.bytes().chop(e.bytes().size() - QFileInfo(kLibrary).size());
        } else if (kind == "type")
            QVERIFY(e.setColumnType("Код_места", "Номер_комнаты", 0x0a));
        else if (kind == "no column")
            QVERIFY(e.rename("Номер_ полки", "Номер_полки_"));
        if (kind == "text") {
            QFile f(old);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // 500 lines of 35 bytes make 17,500 bytes, so the content has to give the file away
            // and not a short length.
            f.write(QByteArray("Это не база данных.\n").repeated(500));
        } else if (kind == "folder") {
            QVERIFY(QDir(dir.path()).mkdir("old.mdb"));
        } else if (kind == "generic") {
            copyInto(generic("el3um4s-test2-copi.mdb"), dir.path(), "old.mdb");
        } else if (kind != "missing") {
            QVERIFY(e.save(old));
        }
        // Comes on top of a sound old file, so the existing target is the only reason to refuse.
        if (kind == "exists") {
            QFile f(dir.path() + "/new.db");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("мой файл");
        }
        // Taken after the folder is prepared and just before the run, so any difference comes from
        // the tool.
        const QStringList before = entries(dir.path());
        const QByteArray oldSha = fileSha(old);
        // Only the kind "full" gets a limit: 64 KB is too little for the new database, so writing
        // breaks off partway.
        const ToolRun r = runImport({"old.mdb", "new.db"}, dir.path(), kind == "full" ? 64 * 1024 : 0);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // The message has to begin a line. Progress lines may stand before it, so a match after a
        // line break counts too.
        QVERIFY2(r.err.startsWith("library-db import-mdb: ") || r.err.contains("\nlibrary-db import-mdb: "),
                 qPrintable(r.err));
        // The names must be the same as before: no half-written database and no temporary file may
        // stay.
        QCOMPARE(entries(dir.path()), before);
        QCOMPARE(fileSha(old), oldSha);
        // The name alone doesn't show whether the target was written to, so its content is
        // compared as well.
        if (kind == "exists") {
            QFile f(dir.path() + "/new.db");
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("мой файл"));
        }
        if (kind == "generic")
            QVERIFY(r.err.contains("Таблицы файла: «Colors», «Colors Table Two», «Colors-Table Others», «Dictionary», "
                                   "«Users», «Colors 1°à»."));
        if (kind == "full")
            QVERIFY(r.err.contains("Перенос «old.mdb» в «new.db»")); // it got as far as writing
    }

    // Wrong arguments give status 2, which sets them apart from the status 1 of an import that was
    // refused. Nothing may be created in the folder.
    void usage() {
        QTemporaryDir dir;
        const ToolRun none = runImport({}, dir.path());
        QCOMPARE(none.code, 2);
        QVERIFY(none.err.contains("library-db import-mdb СТАРЫЙ.mdb [НОВЫЙ]"));
        QCOMPARE(runImport({"a.mdb", "b.db", "c.db"}, dir.path()).code, 2);
        QVERIFY(entries(dir.path()).isEmpty());
    }

    // Speed on a library file grown to some hundred thousand rows. Reading decodes the
    // stored bytes directly and is the cheaper side; writing is held to a few times what
    // SQLite itself takes to insert the same rows into the same tables (INSERT ... SELECT
    // in one transaction): a statement per row or a transaction per row would be far
    // slower than that.
    void speed() {
#ifdef LIBRARY_SANITIZED
        // QSKIP returns from the function, so nothing below runs in such a build.
        QSKIP("an instrumented build says nothing about speed");
#endif
        JetEditor e;
        QVERIFY(e.load(kLibrary));
        const int loans = 200000, orders = 60000, bindings = 20000, readers = 5000, books = 3000;
        QVERIFY(e.appendRows("Код_выдачи", loans));
        QVERIFY(e.appendRows("Код_заказа", orders));
        QVERIFY(e.appendRows("Код_номера_переплета", bindings));
        QVERIFY(e.appendRows("Код_читателя", readers)); // each with a photograph
        QVERIFY(e.appendRows("Код_издания", books));    // each with a cover
        QTemporaryDir dir;
        QVERIFY(e.save(dir.path() + "/old.mdb"));
        const ToolRun r = runImport({"old.mdb"}, dir.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // The 57 rows of the fixture and 288,000 appended ones make 288,057.
        const qint64 total = 57 + loans + orders + bindings + readers + books;
        QVERIFY(r.out.contains(QRegularExpression("\\n  Всего +" + QString::number(total) + "\\n")));
        // The six groups are, in order: rows per second overall, seconds and rate of reading,
        // seconds and rate of writing, and the seconds for indexes, checks and saving. The wording
        // must match the report exactly, or nothing is measured.
        const QRegularExpressionMatch m =
            QRegularExpression(
                "Скорость: .* ([0-9]+) строк/с; чтение старого файла ([0-9,]+) с \\(([0-9]+) строк/с\\), "
                "запись новой базы ([0-9,]+) с \\(([0-9]+) строк/с\\), индексы, проверка и сохранение "
                "([0-9,]+) с")
                .match(r.out);
        QVERIFY2(m.hasMatch(), qPrintable(r.out));
        const auto number = [](QString s) { return s.replace(',', '.').toDouble(); };
        const double reading = number(m.captured(2)), writing = number(m.captured(4));

        // SQLite's own time for the same rows, on a copy of the result.
        QVERIFY(QFile::copy(dir.path() + "/Библиотека.mdb", dir.path() + "/floor.db"));
        // The sum of the INSERT times alone, in seconds.
        double floor = 0;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "import-floor");
            db.setDatabaseName(dir.path() + "/floor.db");
            QVERIFY(db.open());
            QSqlQuery q(db);
            // Without a journal and without waiting for the disk, what is left is close to the
            // bare cost of inserting. A negative cache size counts in KiB, so this is 64 MiB.
            QVERIFY(q.exec("PRAGMA journal_mode = OFF") && q.exec("PRAGMA synchronous = OFF") &&
                    q.exec("PRAGMA cache_size = -65536"));
            QVERIFY(q.exec("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'"
                           " AND name <> 'library_changes'"));
            // The list is collected in full first, because the same query object runs the
            // statements of the next loop.
            QList<QPair<QString, QString>> tables;
            while (q.next())
                tables << qMakePair(q.value(0).toString(), q.value(1).toString());
            // All tables are filled in one transaction, so no commit time falls into the measured
            // spans.
            QVERIFY(tables.size() == 23 && db.transaction());
            QElapsedTimer clock;
            for (const auto &[name, sql] : tables) {
                const QString copy = "\"Копия_" + name + "\"";
                // The copy's statement is the original one with another name, so columns and
                // constraints are the same. If the name were not found, SQLite would refuse to
                // create a table that exists, and the test would fail instead of measuring
                // something else.
                QVERIFY(q.exec(QString(sql).replace("CREATE TABLE \"" + name + "\"", "CREATE TABLE " + copy)));
                // Started only after the table has been created, so just the INSERT is timed.
                clock.start();
                QVERIFY2(q.exec("INSERT INTO " + copy + " SELECT * FROM \"" + name + "\""),
                         qPrintable(q.lastError().text()));
                floor += double(clock.nsecsElapsed()) / 1e9;
            }
            QVERIFY(db.rollback());
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase("import-floor");

        qInfo().noquote() << "import-mdb:" << total << "rows," << m.captured(1) << "rows/s in all; reading"
                          << m.captured(2) << "s (" << m.captured(3) << "rows/s), writing" << m.captured(4) << "s ("
                          << m.captured(5) << "rows/s), indexes, checks and saving" << m.captured(6)
                          << "s; SQLite's own INSERT ... SELECT of the same rows" << QString::number(floor, 'f', 3)
                          << "s";
        // Both figures come from the same run, so the comparison doesn't depend on how fast the
        // machine is.
        QVERIFY2(reading < writing, qPrintable(r.out));
        // The limit moves with the machine: if SQLite needs 0.5 s for the rows, the import may
        // take just under 3 s to write them.
        QVERIFY2(writing < 6 * floor, qPrintable(r.out + "\nINSERT ... SELECT: " + QString::number(floor) + " s"));
    }
};

LIBRARY_TEST(TestImportMdb)
#include "test_import_mdb.moc"
