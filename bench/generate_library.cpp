// library-bench-generate: writes a large library database for the benchmarks, from a
// small library up to a consortium's catalogue (400,000 publications, 1,000,000 bindings,
// 120,000 readers, 1,500,000 loans at --scale large). Deterministic for a given seed;
// one transaction, prepared statements, indexes built after the rows.
//
// The accounts of a generated file carry random values in the hashed form: nobody can
// log in with them. `library-db set-admin-password FILE` gives the administrator a password.

#include "data/schema.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ---- Scale ----------------------------------------------------------------------------

struct Scale {
    // Row counts, mostly one per table. Other rows refer to these by numbers from 1 to the count,
    // so the generator relies on ids being given from 1 in the order of insertion.
    int publications, bindings, readers, loans, librarians, places;
    int authors, titles, annotations, publishers, cities, editors, compilers, translators, artists, subjects;
    int kinds, reissues, languages;
};

// `factor` 1 is the consortium's catalogue; reference lists shrink more slowly than the catalogue.
Scale scaleOf(double factor) {
    // Scales in proportion, with a floor so that a tiny library still has something to refer to.
    // At factor 0.01 publications become 4000; at 0.00001 the product is 4 and the floor of 30
    // applies.
    auto n = [&](double large, int least) { return std::max(least, int(std::lround(large * factor))); };
    // Scales with the square root: factor 0.01 gives a tenth, so publishers fall from 4000 to 400.
    // Kinds would fall from 25 to about 3 and are held at 5.
    auto slow = [&](double large, int least) { return std::max(least, int(std::lround(large * std::sqrt(factor)))); };
    Scale s{};
    s.publications = n(400000, 30);
    // main gives every publication one binding before it hands out the rest, so there must never
    // be fewer bindings than publications. With the present figures the second argument is already
    // the larger one; the max keeps the rule if they are changed.
    s.bindings = std::max(s.publications, n(1000000, 60));
    s.readers = n(120000, 10);
    s.loans = n(1500000, 50);
    s.librarians = slow(60, 2);
    s.places = n(8000, 10);
    s.authors = n(120000, 10);
    s.titles = n(330000, 25);
    s.annotations = n(200000, 10);
    s.publishers = slow(4000, 5);
    s.cities = slow(600, 3);
    s.editors = n(6000, 4);
    s.compilers = n(2500, 3);
    s.translators = n(5000, 4);
    s.artists = n(4000, 4);
    s.subjects = slow(2500, 8);
    s.kinds = slow(25, 5);
    s.reissues = slow(12, 4);
    s.languages = slow(80, 4);
    return s;
}

// ---- Random values -----------------------------------------------------------------------

struct Random {
    // The whole state of the generator. All values come from one sequence, so adding, removing or
    // moving a single draw changes everything generated after it, even with the same seed.
    uint64_t state;
    uint64_t next() { // splitmix64
        uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. n must be positive: zero would divide by zero, and a negative value would
    // turn into a huge unsigned one.
    int below(int n) { return int(next() % uint64_t(n)); }
    bool chance(int percent) { return below(100) < percent; }
    // Skewed towards small values: popular items come first.
    int skewed(int n) {
        // The top 53 bits are what a double holds exactly, so u is at least 0 and below 1.
        // Squaring pulls it towards 0: with n = 100, u = 0.5 gives 25, so half of the draws fall
        // into the first quarter. The min keeps the result a valid index whatever the rounding.
        const double u = double(next() >> 11) / double(1ULL << 53);
        return std::min(n - 1, int(u * u * n));
    }
    template <size_t k>
    const char *pick(const char *const (&list)[k]) {
        return list[below(int(k))];
    }
};

// Masculine forms that become feminine by adding «а», which is what person() does. A surname that
// declines otherwise, or contains a space, does not fit this list.
const char *const kSurnames[] = {
    "Иванов",   "Смирнов",  "Кузнецов",  "Попов",    "Васильев", "Петров",    "Соколов", "Михайлов", "Новиков",
    "Фёдоров",  "Морозов",  "Волков",    "Алексеев", "Лебедев",  "Семёнов",   "Егоров",  "Павлов",   "Козлов",
    "Степанов", "Николаев", "Орлов",     "Андреев",  "Макаров",  "Никитин",   "Захаров", "Зайцев",   "Соловьёв",
    "Борисов",  "Яковлев",  "Григорьев", "Романов",  "Воробьёв", "Сергеев",   "Кузьмин", "Фролов",   "Александров",
    "Дмитриев", "Королёв",  "Гусев",     "Киселёв",  "Ильин",    "Максимов",  "Поляков", "Сорокин",  "Виноградов",
    "Ковалёв",  "Белов",    "Медведев",  "Антонов",  "Тарасов",  "Жуков",     "Баранов", "Филиппов", "Комаров",
    "Давыдов",  "Беляев",   "Герасимов", "Богданов", "Осипов",   "Сидоров",   "Матвеев", "Титов",    "Марков",
    "Миронов",  "Крылов",   "Куликов",   "Карпов",   "Власов",   "Мельников", "Денисов"};
// Names here and in the next list must be single words, because main splits the full name at its
// spaces.
const char *const kMaleNames[] = {
    "Александр", "Сергей",   "Дмитрий", "Андрей", "Алексей", "Максим", "Евгений", "Иван", "Михаил",     "Артём",
    "Николай",   "Владимир", "Павел",   "Роман",  "Олег",    "Виктор", "Игорь",   "Юрий", "Константин", "Григорий",
    "Фёдор",     "Степан",   "Тимур",   "Лев",    "Борис",   "Вадим",  "Глеб",    "Егор", "Илья",       "Кирилл"};
const char *const kFemaleNames[] = {
    "Анна",      "Мария",  "Елена",  "Ольга",    "Наталья",   "Татьяна",   "Ирина", "Екатерина", "Светлана", "Юлия",
    "Анастасия", "Дарья",  "Марина", "Людмила",  "Галина",    "Валентина", "Алина", "Ксения",    "Вера",     "Надежда",
    "Любовь",    "Полина", "Софья",  "Виктория", "Елизавета", "Варвара",   "Нина",  "Зоя",       "Лидия",    "Алла"};
// Stems that take «ич» or «на» directly: «Сергеев» gives «Сергеевич» and «Сергеевна». A patronymic
// formed in another way cannot be put here.
const char *const kPatronymicRoots[] = {
    "Александров", "Сергеев",    "Дмитриев", "Андреев",  "Алексеев", "Евгеньев", "Иванов",       "Михайлов",
    "Николаев",    "Владимиров", "Павлов",   "Викторов", "Игорев",   "Юрьев",    "Константинов", "Григорьев",
    "Фёдоров",     "Степанов",   "Борисов",  "Олегов",   "Петров",   "Васильев", "Анатольев",    "Геннадьев"};
// Each head must read well before any of the tails, which stand in the genitive. 35 heads, 30
// tails and 8 different endings make at most 8400 titles, so the 330,000 rows of the large scale
// contain many repeats.
const char *const kTitleHeads[] = {"Тайна",   "История",       "Хроника",     "Повесть",   "Записки",
                                   "Легенда", "Сказание",      "Путешествие", "Дорога",    "Тень",
                                   "Память",  "Загадка",       "Время",       "Свет",      "Голос",
                                   "Сердце",  "Возвращение",   "Письма",      "Остров",    "Дом",
                                   "Песнь",   "Осень",         "Зима",        "Основы",    "Введение в теорию",
                                   "Очерки",  "Справочник",    "Курс",        "Практикум", "Атлас",
                                   "Словарь", "Сборник задач", "Методы",      "Начала",    "Пособие"};
const char *const kTitleTails[] = {"старого дома",
                                   "северного ветра",
                                   "далёких островов",
                                   "забытого города",
                                   "последнего лета",
                                   "белой ночи",
                                   "морского капитана",
                                   "тихой реки",
                                   "горного перевала",
                                   "одной семьи",
                                   "русского леса",
                                   "первой любви",
                                   "уездного города",
                                   "синих гор",
                                   "серебряного века",
                                   "долгой зимы",
                                   "математического анализа",
                                   "теоретической механики",
                                   "органической химии",
                                   "общей биологии",
                                   "русской грамматики",
                                   "отечественной истории",
                                   "программирования",
                                   "квантовой физики",
                                   "линейной алгебры",
                                   "географии",
                                   "высшей геометрии",
                                   "древнего мира",
                                   "астрономии",
                                   "экономики"};
// The empty entries are weights: 5 of 12 leave the title without an addition. The others bring
// their own punctuation or space, since main appends them directly.
const char *const kTitleExtras[] = {"",
                                    "",
                                    "",
                                    "",
                                    "",
                                    ": роман",
                                    ". Книга вторая",
                                    " и другие рассказы",
                                    ": избранное",
                                    ": учебное пособие",
                                    ". Том 1",
                                    ": в двух частях"};
const char *const kSentences[] = {
    "Книга рассказывает о судьбе нескольких поколений одной семьи на фоне событий двадцатого века.",
    "Издание адресовано студентам высших учебных заведений и всем, кто интересуется предметом.",
    "В основу повествования положены подлинные документы и воспоминания современников.",
    "Автор в увлекательной форме объясняет сложные явления и подкрепляет их примерами.",
    "Приводятся задачи с решениями, упражнения для самостоятельной работы и ответы к ним.",
    "Герои романа ищут своё место в мире, который меняется быстрее, чем они успевают понять его.",
    "Сборник включает произведения разных лет, многие из которых публикуются впервые.",
    "Текст печатается по последнему прижизненному изданию с учётом авторской правки.",
    "Иллюстрации, карты и схемы помогают читателю ориентироваться в материале.",
    "Для широкого круга читателей.",
    "Рекомендовано для школьных и городских библиотек.",
    "Второе издание дополнено новыми главами и библиографией."};
const char *const kStreets[] = {"Ленина",   "Мира",       "Садовая",     "Советская",  "Гагарина",  "Пушкина", "Лесная",
                                "Школьная", "Молодёжная", "Центральная", "Набережная", "Заводская", "Чехова"};
// When more cities are wanted than there are names, the list is gone through again with a number
// added by numbered().
const char *const kCityNames[] = {
    "Москва",    "Санкт-Петербург", "Новосибирск", "Екатеринбург",   "Казань",  "Нижний Новгород",
    "Челябинск", "Самара",          "Омск",        "Ростов-на-Дону", "Уфа",     "Красноярск",
    "Воронеж",   "Пермь",           "Волгоград",   "Краснодар",      "Саратов", "Тюмень"};
const char *const kPublisherWords[] = {
    "Наука", "Просвещение", "Знание", "Слово", "Книга", "Мысль", "Радуга", "Искусство", "Художественная литература",
    "Дрофа", "Лань",        "Феникс"};
// The order matters here: publications choose their language with skewed(), which favours the
// first entries. With the 8 languages of the small scale the first one gets about 35% of the
// publications, as u * u * 8 stays below 1 up to u = 0.354.
const char *const kLanguageNames[] = {"Русский",     "Английский", "Немецкий",   "Французский", "Испанский",
                                      "Итальянский", "Польский",   "Украинский", "Белорусский", "Татарский",
                                      "Китайский",   "Японский",   "Латынь",     "Греческий"};
const char *const kKindNames[] = {"Книга",   "Учебник",    "Учебное пособие", "Сборник",
                                  "Словарь", "Справочник", "Журнал",          "Энциклопедия",
                                  "Атлас",   "Монография", "Хрестоматия",     "Брошюра"};
const char *const kReissueNames[] = {"Первое издание", "Переиздание", "Стереотипное издание",
                                     "Исправленное и дополненное издание", "Переработанное издание"};
// The first subjects are these bare names; later ones add a random title tail and their own index,
// which keeps them distinct.
const char *const kSubjectRoots[] = {"Художественная литература",
                                     "Поэзия",
                                     "История",
                                     "Физика",
                                     "Математика",
                                     "Химия",
                                     "Биология",
                                     "География",
                                     "Экономика",
                                     "Право",
                                     "Философия",
                                     "Педагогика",
                                     "Медицина",
                                     "Техника",
                                     "Искусство",
                                     "Языкознание",
                                     "Программирование",
                                     "Детская литература",
                                     "Краеведение",
                                     "Спорт"};

// Builds surname, first name and patronymic separated by single spaces, all in the gender drawn
// first (55% female). The readers and librarians in main depend on there being exactly two spaces.
std::string person(Random &r, bool withPatronymic = true) {
    const bool female = r.chance(55);
    std::string s = r.pick(kSurnames);
    if (female)
        s += "а";
    s += ' ';
    s += female ? r.pick(kFemaleNames) : r.pick(kMaleNames);
    if (withPatronymic) {
        s += ' ';
        s += r.pick(kPatronymicRoots);
        s += female ? "на" : "ич";
    }
    return s;
}

// n is the number of the pass through a name list: pass 0 leaves the name bare, pass 1 adds " 2".
// With 18 city names, index 18 is name 0 in pass 1, which gives «Москва 2».
std::string numbered(const char *base, int n) { return std::string(base) + (n ? " " + std::to_string(n + 1) : ""); }

// ---- Statements ----------------------------------------------------------------------------

[[noreturn]] void die(const std::string &message) {
    // exit() does not unwind main, so a database already begun stays under its temporary name
    // until the next run for the same file removes it.
    std::fprintf(stderr, "library-bench-generate: %s\n", message.c_str());
    std::exit(1);
}

// A prepared statement that is filled from left to right: each binding call takes the next ? and
// returns the object, and run() executes the row and starts again at the first ?. The calls must
// therefore follow the order of the placeholders. It owns the handle, so pass it by reference, as
// fillList does; a copy would finalize the same handle twice. The connection is only borrowed and
// has to outlive it.
class Stmt {
public:
    Stmt(sqlite3 *db, const char *sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK)
            die(std::string(sqlite3_errmsg(db)) + " in " + sql);
    }
    ~Stmt() { sqlite3_finalize(st_); }
    // SQLite numbers parameters from 1, hence the increment before use.
    Stmt &i(int64_t v) {
        sqlite3_bind_int64(st_, ++n_, v);
        return *this;
    }
    Stmt &null() {
        sqlite3_bind_null(st_, ++n_);
        return *this;
    }
    // Also serves for optional plain numbers, such as a volume or a home telephone, where 0
    // likewise stands for no value.
    Stmt &key(int64_t v) { return v > 0 ? i(v) : null(); } // 0: reference not set
    Stmt &t(std::string_view v) {
        // SQLite has to take its own copy. In fillList the text is often a temporary that is gone
        // when make returns, before run() executes the statement.
        sqlite3_bind_text(st_, ++n_, v.data(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt &b(const std::string &v) {
        sqlite3_bind_blob(st_, ++n_, v.data(), int(v.size()), SQLITE_STATIC);
        return *this;
    }
    void run() {
        // Only SQLITE_DONE counts as success, so this suits statements that return no rows. Reset
        // keeps the old bindings: a parameter left out for the next row would silently repeat the
        // previous value, which is why absent values are bound with null().
        if (sqlite3_step(st_) != SQLITE_DONE)
            die(std::string(sqlite3_errmsg(db_)) + " in " + sqlite3_sql(st_));
        sqlite3_reset(st_);
        n_ = 0;
    }

private:
    sqlite3 *db_;
    sqlite3_stmt *st_ = nullptr;
    int n_ = 0;
};

void exec(sqlite3 *db, const std::string &sql) {
    char *err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK)
        die(std::string(err ? err : "?") + " in " + sql.substr(0, 200));
}

// A list of `count` values made by `make(i)`, inserted with `sql`.
template <typename Make>
void fillList(sqlite3 *db, const char *sql, int count, Make make) {
    // make only binds the values of row k; calling run() in it as well would insert the row twice.
    // Rows are made in ascending k, so row k is expected to get id k + 1.
    Stmt st(db, sql);
    for (int k = 0; k < count; ++k) {
        make(st, k);
        st.run();
    }
}

// Puts random base64 characters where the argon2id text form has its salt and hash: 22 and 43
// characters are the unpadded lengths of 16 and 32 bytes. No hashing takes place, so an account
// costs 65 draws instead of a deliberately slow computation.
std::string fakeHash(Random &r) {
    static const char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s = "$argon2id$v=19$m=65536,t=2,p=1$";
    for (int k = 0; k < 22; ++k)
        s += b64[r.below(64)];
    s += '$';
    for (int k = 0; k < 43; ++k)
        s += b64[r.below(64)];
    return s;
}

// The defaults equal --scale small. scaleName is kept only for the closing report; the sizes come
// from factor.
struct Options {
    double factor = 0.01;
    QString scaleName = "small";
    uint64_t seed = 20240601;
    QString file;
};

void usage() {
    std::puts("Использование: library-bench-generate [--scale small|medium|large|ДОЛЯ] [--seed N] ФАЙЛ\n"
              "  small  — небольшая библиотека (4 000 изданий, 10 000 переплётов, 1 200 читателей, 15 000 выдач)\n"
              "  medium — десятая часть большого каталога\n"
              "  large  — каталог объединения библиотек (400 000 изданий, 1 000 000 переплётов,\n"
              "           120 000 читателей, 1 500 000 выдач)\n"
              "  ДОЛЯ   — доля большого каталога, например 0.25\n"
              "Существующий файл не перезаписывается.");
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments().mid(1);
    for (int k = 0; k < args.size(); ++k) {
        const QString a = args[k];
        if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else if (a == "--scale" && k + 1 < args.size()) {
            o.scaleName = args[++k];
            // The last branch uses the comma operator: the conversion runs first and sets ok, then
            // the condition is tested. A share must be above 0 and at most 10; 0.25 gives 100,000
            // publications.
            bool ok = false;
            if (o.scaleName == "small")
                o.factor = 0.01;
            else if (o.scaleName == "medium")
                o.factor = 0.1;
            else if (o.scaleName == "large")
                o.factor = 1.0;
            else if ((o.factor = o.scaleName.toDouble(&ok)), !ok || o.factor <= 0 || o.factor > 10)
                die("неверный масштаб «" + o.scaleName.toStdString() + "»");
        } else if (a == "--seed" && k + 1 < args.size()) {
            // Text that is not a number gives seed 0, which works like any other seed.
            o.seed = args[++k].toULongLong();
        } else if (a.startsWith('-') || !o.file.isEmpty()) {
            usage();
            return 2;
        } else {
            o.file = a;
        }
    }
    if (o.file.isEmpty()) {
        usage();
        return 2;
    }
    // Checked before the long work starts, and once more before the rename, since the file may
    // appear in the meantime.
    if (QFileInfo::exists(o.file))
        die("файл «" + o.file.toStdString() + "» уже существует");
    // The file gets its real name only when it is complete. The temporary one lies in the same
    // directory, so the final step is a plain rename. A leftover must go first: SQLite would open
    // it, and creating the tables again would fail.
    const QString temp = o.file + ".generating";
    QFile::remove(temp);

    const Scale s = scaleOf(o.factor);
    Random r{o.seed};
    QElapsedTimer timer;
    timer.start();
    // Each message marks the start of a phase, with the seconds since the program began. It goes
    // to stderr, which leaves stdout to the final summary.
    auto phase = [&](const char *what) { std::fprintf(stderr, "%6.1f с  %s\n", timer.elapsed() / 1000.0, what); };

    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(temp).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK)
        die("не удаётся создать «" + temp.toStdString() + "»");
    // Without a journal and without waiting for the disk there is no way back after a crash, which
    // costs nothing here because a half-written file is never renamed. Both settings must come
    // before BEGIN, as SQLite does not change them inside a transaction.
    exec(db, "PRAGMA journal_mode = OFF");
    exec(db, "PRAGMA synchronous = OFF");
    // A negative size is in KiB, so the page cache may grow to about 488 MiB.
    exec(db, "PRAGMA cache_size = -500000");
    exec(db, "PRAGMA temp_store = MEMORY");
    exec(db, "BEGIN");
    // The schema as library-db creates it; its indexes come after the rows.
    std::vector<std::string> indexes;
    // Statements are told apart by their exact beginning. Anything that starts otherwise, a CREATE
    // UNIQUE INDEX included, is executed at once, in the order of the schema.
    for (const QString &statement : schema::createStatements()) {
        if (statement.startsWith("CREATE INDEX"))
            indexes.push_back(statement.toStdString());
        else
            exec(db, statement.toStdString());
    }

    // All generated days except the publication years are counted from today, so the same seed on
    // another day draws the same values but writes shifted dates.
    const QDate today = QDate::currentDate();
    const int days = 3650;
    // ISO texts of the days from 60 days ahead (due days) to `days` + 400 days back.
    const int ahead = 60;
    // Formatting each day once is far cheaper than doing it for millions of rows. Element 0 is 60
    // days ahead, element 60 is today, and the last of the 4110 elements is 4049 days back.
    std::vector<std::string> dates(size_t(ahead + days + 400));
    for (int d = 0; d < int(dates.size()); ++d)
        dates[size_t(d)] = today.addDays(ahead - d).toString(Qt::ISODate).toStdString();
    // Negative arguments mean the future: date(-9) reads element 51, nine days from now. Values
    // outside the table are moved to its nearest end. The reference stays valid because the vector
    // is not resized afterwards.
    auto date = [&](int daysAgo) -> const std::string & {
        return dates[size_t(std::clamp(daysAgo + ahead, 0, int(dates.size()) - 1))];
    };

    phase("справочники");
    // Reference lists.
    fillList(db, "INSERT INTO Вид_издания (Название_вида) VALUES (?)", s.kinds, [&](Stmt &st, int k) {
        st.t(numbered(kKindNames[k % std::size(kKindNames)], k / int(std::size(kKindNames))));
    });
    fillList(db, "INSERT INTO Предметная_рубрика (Предметная_рубрика) VALUES (?)", s.subjects, [&](Stmt &st, int k) {
        const char *root = kSubjectRoots[k % std::size(kSubjectRoots)];
        st.t(k < int(std::size(kSubjectRoots))
                 ? std::string(root)
                 : std::string(root) + ". " + r.pick(kTitleTails) + " " + std::to_string(k));
    });
    fillList(db, "INSERT INTO Города (Город) VALUES (?)", s.cities, [&](Stmt &st, int k) {
        st.t(numbered(kCityNames[k % std::size(kCityNames)], k / int(std::size(kCityNames))));
    });
    // Follows the cities because it refers to their ids. From the thirteenth publisher on the
    // index is added to the name, as in «Наука-12»; 3% have no city.
    fillList(db, "INSERT INTO Издательства (Название, Код_города) VALUES (?, ?)", s.publishers, [&](Stmt &st, int k) {
        st.t(std::string(kPublisherWords[k % std::size(kPublisherWords)]) +
             (k >= int(std::size(kPublisherWords)) ? "-" + std::to_string(k) : ""));
        st.key(r.chance(97) ? 1 + r.skewed(s.cities) : 0);
    });
    // Names may repeat: the lists allow 70 x 60 x 24 = 100,800 different people, fewer than the
    // 120,000 authors of the large scale.
    auto people = [&](const char *sql, int count) {
        fillList(db, sql, count, [&](Stmt &st, int) { st.t(person(r)); });
    };
    people("INSERT INTO Редакторы (Редактор_ФИО) VALUES (?)", s.editors);
    people("INSERT INTO Составители (Составитель_ФИО) VALUES (?)", s.compilers);
    people("INSERT INTO Переводчики (Переводчик_ФИО) VALUES (?)", s.translators);
    people("INSERT INTO Художники (Художник_ФИО) VALUES (?)", s.artists);
    people("INSERT INTO Авторы (Автор_ФИО) VALUES (?)", s.authors);
    fillList(db, "INSERT INTO Характеры (Характер_переиздания) VALUES (?)", s.reissues, [&](Stmt &st, int k) {
        st.t(numbered(kReissueNames[k % std::size(kReissueNames)], k / int(std::size(kReissueNames))));
    });
    fillList(db, "INSERT INTO Языки (Язык, Сокращение) VALUES (?, ?)", s.languages, [&](Stmt &st, int k) {
        const std::string name =
            numbered(kLanguageNames[k % std::size(kLanguageNames)], k / int(std::size(kLanguageNames)));
        // substr counts bytes. A Cyrillic letter takes two in UTF-8, so 8 bytes are four letters:
        // «Русский» becomes «Русс.». A name with an odd number of one-byte characters at its start
        // would be cut inside a letter.
        st.t(name).t(name.substr(0, 8) + ".");
    });
    fillList(db, "INSERT INTO Заглавия (Заглавие) VALUES (?)", s.titles, [&](Stmt &st, int) {
        st.t(std::string(r.pick(kTitleHeads)) + " " + r.pick(kTitleTails) + r.pick(kTitleExtras));
    });
    fillList(db, "INSERT INTO Аннотации (Аннотация) VALUES (?)", s.annotations, [&](Stmt &st, int) {
        std::string a;
        // One to three sentences, drawn independently, so the same one may occur twice in an
        // annotation.
        for (int n = 1 + r.below(3); n > 0; --n) {
            if (!a.empty())
                a += ' ';
            a += r.pick(kSentences);
        }
        st.t(a);
    });
    // Eight shelves to a rack and fifty racks to a room make 400 places per room. Place k = 407 is
    // room 2, rack 1, shelf 8.
    fillList(db, "INSERT INTO Места (Номер_комнаты, Номер_стеллажа, \"Номер_ полки\") VALUES (?, ?, ?)", s.places,
             [&](Stmt &st, int k) { st.i(1 + k / 400).i(1 + (k / 8) % 50).i(1 + k % 8); });

    phase("издания");
    // Bindings per publication: one each, the rest to the popular ones.
    std::vector<int> copies(size_t(s.publications), 1);
    // Because skewed() prefers small indexes, the publications inserted first collect the most
    // copies. The sum of copies is exactly s.bindings.
    for (int k = s.publications; k < s.bindings; ++k)
        ++copies[size_t(r.skewed(s.publications))];
    // Maps a binding to its publication, both counted from 0: copies of {3, 1} give 0, 0, 0, 1.
    // Ids in the database are one higher, hence the + 1 wherever these values are bound.
    std::vector<int> bindingPublication;
    bindingPublication.reserve(size_t(s.bindings));
    for (int p = 0; p < s.publications; ++p)
        for (int c = 0; c < copies[size_t(p)]; ++c)
            bindingPublication.push_back(p);
    // About two loans in a hundred are out now, each on its own binding.
    const int outLoans = std::min(s.bindings / 2, std::max(1, s.loans / 50));
    std::vector<char> out(size_t(s.bindings), 0);
    std::vector<int> outBindings;
    // Draws until enough different bindings are marked. At most half are ever taken, so each try
    // succeeds at least every second time on average. out answers whether a binding is lent;
    // outBindings lists the same ones for the loans.
    while (int(outBindings.size()) < outLoans) {
        const int b = r.below(s.bindings);
        if (!out[size_t(b)]) {
            out[size_t(b)] = 1;
            outBindings.push_back(b);
        }
    }
    // Takes each lent binding off its publication, so that Количество_наличия agrees with the
    // Наличие flags written later. It cannot fall below zero, as every lent binding is one of the
    // copies counted.
    std::vector<int> inStock(copies);
    for (int b : outBindings)
        --inStock[size_t(bindingPublication[size_t(b)])];

    {
        Stmt st(db, "INSERT INTO Издание (Код_заглавия, Код_вида_издания, Номер_тома, Авторский_знак, Библиотечн_шифр,"
                    " Повторность, Код_издательства, Год_издания, Код_автора, Код_аннотации, Код_переводчика,"
                    " Код_редактора, Код_составителя, Код_художника, Код_языка, Код_характера_переиздания,"
                    " \"Индекс ISBN\", Код_предметной_рубрики, Фото_обложки, Цена, Дата_приобретения,"
                    " Количество_общее, Количество_наличия)"
                    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, ?, ?, ?)");
        static const char *const bbk[] = {"84(2Рос=Рус)1", "84(2Рос=Рус)6", "84(4Вел)", "22.1",  "22.3",
                                          "24.1",          "28.0",          "63.3(2)",  "65.01", "67.4",
                                          "74.00",         "81.2Рус",       "32.973",   "26.89"};
        static const char *const letters[] = {"А", "Б", "В", "Г", "Д", "Е", "Ж", "З", "И", "К", "Л", "М",
                                              "Н", "О", "П", "Р", "С", "Т", "У", "Ф", "Х", "Ч", "Ш", "Я"};
        for (int p = 0; p < s.publications; ++p) {
            // Years run from 1950 to 2024, with recent ones more frequent.
            const int year = 2024 - r.skewed(75);
            // Drawn for every publication, even when NULL is stored below, so the number of draws
            // does not depend on that choice. It has thirteen digits; the last is random, not
            // calculated from the others.
            std::string isbn = "978-5-" + std::to_string(10 + r.below(90)) + "-" +
                               std::to_string(100000 + r.below(900000)) + "-" + std::to_string(r.below(10));
            // The 22 values follow the column list, where only the cover photo is a fixed NULL.
            // chance() decides how often a reference is filled in. skewed() is used where some
            // entries should be popular, below() where all are equally likely; 1 + turns an index
            // into an id.
            st.key(r.chance(98) ? 1 + r.below(s.titles) : 0)
                .key(1 + r.skewed(s.kinds))
                .key(r.chance(8) ? 1 + r.below(4) : 0)
                .t(std::string(letters[r.below(int(std::size(letters)))]) + std::to_string(10 + r.below(90)))
                .t(r.pick(bbk))
                .key(r.chance(70) ? 1 + r.skewed(6) : 0)
                .key(r.chance(97) ? 1 + r.skewed(s.publishers) : 0)
                .t(std::to_string(year) + "-01-01")
                .key(r.chance(92) ? 1 + r.skewed(s.authors) : 0)
                .key(r.chance(50) ? 1 + r.below(s.annotations) : 0)
                .key(r.chance(12) ? 1 + r.below(s.translators) : 0)
                .key(r.chance(40) ? 1 + r.below(s.editors) : 0)
                .key(r.chance(8) ? 1 + r.below(s.compilers) : 0)
                .key(r.chance(15) ? 1 + r.below(s.artists) : 0)
                .key(1 + r.skewed(s.languages))
                .key(r.chance(90) ? 1 + r.skewed(s.reissues) : 0);
            if (r.chance(85))
                st.t(isbn);
            else
                st.null();
            // The price is an integer in ten-thousandths: 120 whole units and 50 hundredths give
            // 1,200,000 + 5,000 = 1,205,000. The purchase lies 400 to 3649 days back.
            st.key(r.chance(95) ? 1 + r.skewed(s.subjects) : 0)
                .i(int64_t(50 + r.below(3000)) * 10000 + int64_t(r.below(100)) * 100)
                .t(date(400 + r.below(days - 400)))
                .i(copies[size_t(p)])
                .i(inStock[size_t(p)])
                .run();
        }
    }
    phase("переплёты и размещения");
    {
        Stmt binding(db, "INSERT INTO Переплеты (Номер_переплета, Код_издания, Наличие) VALUES (?, ?, ?)");
        Stmt placement(db, "INSERT INTO Размещение (Код_места, Код_номера_переплета, Дата_размещения, Дата_изъятия)"
                           " VALUES (?, ?, ?, ?)");
        for (int b = 0; b < s.bindings; ++b) {
            // Bindings are inserted in the order of b, so binding b gets id b + 1, which the
            // placements and loans use. Its printed number starts at 1000001 and is separate from
            // the id.
            binding.t(std::to_string(1000001 + b)).i(bindingPublication[size_t(b)] + 1).i(out[size_t(b)] ? 0 : 1).run();
            if (r.chance(1))
                continue; // not placed yet
            const int placedDaysAgo = 30 + r.below(days);
            // A move makes two rows: the old place ends on the day the new one begins, and the new
            // one has no end date. moved is smaller than placedDaysAgo, so the move is always
            // later than the first placement.
            if (r.chance(3)) { // moved once
                const int moved = r.below(placedDaysAgo);
                placement.i(1 + r.below(s.places)).i(b + 1).t(date(placedDaysAgo)).t(date(moved)).run();
                placement.i(1 + r.below(s.places)).i(b + 1).t(date(moved)).null().run();
            } else {
                placement.i(1 + r.below(s.places)).i(b + 1).t(date(placedDaysAgo)).null().run();
            }
        }
    }
    phase("читатели и библиотекари");
    {
        Stmt reader(db, "INSERT INTO Читатели (Номер_билета, Фамилия, Имя, Отчество, Адрес, Телефон_дом, Телефон_моб,"
                        " Фотография) VALUES (?, ?, ?, ?, ?, ?, ?, NULL)");
        // Type 1 goes with a reader id and type 0 with a librarian id; the other id column is
        // NULL. The same statement serves both loops.
        Stmt password(db, "INSERT INTO Пароли (Тип_пользователя, Код_читателя, Код_библиотекаря, Пароль)"
                          " VALUES (?, ?, ?, ?)");
        for (int k = 0; k < s.readers; ++k) {
            const std::string full = person(r);
            // The first and last space separate the three parts of the name. This holds only while
            // the name lists contain no spaces.
            const size_t a = full.find(' '), b = full.rfind(' ');
            // The card number equals the expected reader id. The home number is seven digits, and
            // key() leaves it NULL for 60% of the readers.
            reader.t(std::to_string(k + 1))
                .t(full.substr(0, a))
                .t(full.substr(a + 1, b - a - 1))
                .t(full.substr(b + 1))
                .t("ул. " + std::string(r.pick(kStreets)) + ", д. " + std::to_string(1 + r.below(150)) + ", кв. " +
                   std::to_string(1 + r.below(300)))
                .key(r.chance(40) ? 2000000 + r.below(7999999) : 0)
                .t("+7 9" + std::to_string(10 + r.below(90)) + " " + std::to_string(100 + r.below(900)) + "-" +
                   std::to_string(10 + r.below(90)) + "-" + std::to_string(10 + r.below(90)))
                .run();
            password.i(1).i(k + 1).null().t(fakeHash(r)).run();
        }
        Stmt librarian(db, "INSERT INTO Библиотекари (Фамилия, Имя, Отчество, Адрес, Телефон_дом, Телефон_моб,"
                           " Фотография) VALUES (?, ?, ?, ?, ?, ?, NULL)");
        for (int k = 0; k < s.librarians; ++k) {
            const std::string full = person(r);
            const size_t a = full.find(' '), b = full.rfind(' ');
            librarian.t(full.substr(0, a))
                .t(full.substr(a + 1, b - a - 1))
                .t(full.substr(b + 1))
                .t("ул. " + std::string(r.pick(kStreets)) + ", д. " + std::to_string(1 + r.below(150)))
                .null()
                .t("+7 900 000-00-" + std::to_string(10 + k % 90))
                .run();
            password.i(0).null().i(k + 1).t(fakeHash(r)).run();
        }
    }
    phase("выдачи и заказы");
    {
        // Loans in the order they happened, each made from an order; the latest are out now.
        Stmt order(db, "INSERT INTO Заказы_книг (Код_читателя, Код_номера_переплета, Выдать_ли, На_количество_дней,"
                       " Новый_заказ) VALUES (?, ?, ?, ?, ?)");
        Stmt loan(db, "INSERT INTO Выдача (Код_читателя, Код_номера_переплета, Дата_выдачи, Срок, Дата_возврата,"
                      " Вернули, Возврат_обработан) VALUES (?, ?, ?, ?, ?, ?, ?)");
        // 14 stands three times so that half of the loans get this term.
        static const int terms[] = {7, 14, 14, 14, 21, 30};
        // The last outLoans loans are the open ones. Index k - firstOut walks through outBindings
        // once, so each lent binding gets exactly one open loan.
        const int firstOut = s.loans - outLoans;
        for (int k = 0; k < s.loans; ++k) {
            const int reader = 1 + r.skewed(s.readers);
            const int term = terms[r.below(int(std::size(terms)))];
            const bool isOut = k >= firstOut;
            int binding, issued;
            if (isOut) {
                binding = outBindings[size_t(k - firstOut)] + 1;
                // Open loans began 0 to 39 days ago and returned ones at least 41, so the open
                // ones are the latest.
                issued = r.below(40);
            } else {
                // A binding that is lent now is turned down in nine tries out of ten, so a few of
                // them also have an earlier, finished loan.
                do
                    binding = 1 + r.below(s.bindings);
                while (out[size_t(binding - 1)] && r.chance(90));
                // Spreads the returned loans evenly from the oldest to the newest: of 15,000
                // loans, number 0 is 3650 days old and number 7500 is 1845. The product needs 64
                // bits, as 3609 x 1,500,000 exceeds an int.
                issued = 41 + int(int64_t(days - 41) * (s.loans - k) / std::max(1, s.loans));
            }
            // The order behind a loan is stored as granted and no longer new, with the same term
            // as the loan.
            order.i(reader).i(binding).i(1).i(term).i(0).run();
            if (isOut) {
                // For an open loan Дата_возврата holds the due day: issued 5 days ago for 14 days
                // gives date(-9), nine days ahead; issued 39 days ago for 7 days, it is 32 days
                // overdue. The furthest due day is 30 days ahead, within the date table. In 5%
                // Вернули is set while Возврат_обработан stays 0.
                loan.i(reader)
                    .i(binding)
                    .t(date(issued))
                    .i(term)
                    .t(date(issued - term))
                    .i(r.chance(5) ? 1 : 0)
                    .i(0)
                    .run();
            } else {
                // Most books come back within the term; for 12% the limit is three times as long,
                // which yields some late returns. The max keeps the return no later than
                // yesterday: issued 50 days ago and kept 80 would otherwise end in the future.
                const int kept = 1 + r.below(r.chance(12) ? term * 3 : term);
                loan.i(reader).i(binding).t(date(issued)).i(term).t(date(std::max(1, issued - kept))).i(1).i(1).run();
            }
        }
        // New orders on bindings in stock.
        for (int k = 0; k < std::max(1, s.readers / 20); ++k) {
            // Counted from 0 here, unlike in the loans above, so 1 is added when it is bound. The
            // loop ends because at least half of the bindings are in stock. The small scale gets
            // 1200 / 20 = 60 such orders.
            int binding;
            do
                binding = r.below(s.bindings);
            while (out[size_t(binding)]);
            order.i(1 + r.below(s.readers)).i(binding + 1).i(0).i(0).i(1).run();
        }
    }
    phase("индексы");
    // Still inside the transaction, so the commit covers the rows and their indexes together.
    for (const std::string &index : indexes)
        exec(db, index);
    exec(db, "COMMIT");
    // The statements were finalized at the end of their blocks; an open one would make
    // sqlite3_close refuse. The file must be closed before it is renamed.
    sqlite3_close(db);
    phase("готово");
    // QFile::rename does not replace an existing file either, so a target created at the last
    // moment survives and the new database is discarded.
    if (QFileInfo::exists(o.file) || !QFile::rename(temp, o.file)) {
        QFile::remove(temp);
        die("не удаётся записать «" + o.file.toStdString() + "»");
    }
    std::printf("%s: масштаб %s — изданий %d, переплётов %d, читателей %d, выдач %d; %.1f с, %.1f МБ\n",
                o.file.toUtf8().constData(), o.scaleName.toUtf8().constData(), s.publications, s.bindings, s.readers,
                s.loans, timer.elapsed() / 1000.0, QFileInfo(o.file).size() / 1048576.0);
    return 0;
}
