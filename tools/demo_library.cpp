/*
 * Fills an empty library schema with a demonstration collection, its people and its lending
 * history, and verifies the result. Constant tables hold the data; they refer to one another by
 * text or by array position, and the fill turns those references into row keys, inserting parents
 * before children. Loan dates are counted back from the day passed in, so the history looks recent
 * whenever the demo is made. Passwords are random: their hashes are stored, while the plain text
 * goes back to the caller. The caller owns the transaction and runs the consistency check before
 * committing.
 */
#include "demo_library.h"
#include "demo_pictures.h"
#include "tool_support.h"

#include "app/passwords.h"

#include <QHash>
#include <QStringList>

#include <sodium.h>
#include <sqlite3.h>

#include <vector>

namespace demo {

namespace {

using tool::Statement;

// A null pointer becomes an invalid QVariant, which stands for "no value" when a row is written.
QVariant orNull(const char *text) { return text ? QVariant(QString::fromUtf8(text)) : QVariant(); }
// Zero means "not given" in the tables below, so a genuine zero can't be stored through this
// overload. A volume of 0 is written as no volume at all.
QVariant orNull(int number) { return number ? QVariant(number) : QVariant(); }
QString iso(const QDate &d) { return d.toString(Qt::ISODate); }

// ---- Reference lists -------------------------------------------------------------

// The demo library as tables: one row per line reads better than one field per line.
// clang-format off
const char *const kKinds[] = {"Книга", "Учебник", "Сборник", "Словарь", "Журнал", "Справочник"};
const char *const kSubjects[] = {"Русская классическая литература", "Зарубежная литература", "Поэзия",
                                 "Детская литература", "Фантастика", "История России", "Физика", "Математика",
                                 "Программирование", "Языкознание"};
const char *const kCities[] = {"Москва", "Санкт-Петербург", "Новосибирск", "Екатеринбург", "Казань"};
// The city must appear in kCities, or be null. A null ISBN prefix leaves the publisher's books
// without an ISBN.
struct Publisher {
    const char *name;
    const char *city; // null: no city recorded
    const char *isbn; // the publisher's ISBN prefix after 978-5-
};
const Publisher kPublishers[] = {
    {"Эксмо", "Москва", "04"},
    {"АСТ", "Москва", "17"},
    {"Азбука", "Санкт-Петербург", "389"},
    {"Питер", "Санкт-Петербург", "4461"},
    {"Наука", "Москва", "02"},
    {"Детская литература", "Москва", "08"},
    {"Просвещение", "Москва", "09"},
    {"Вильямс", "Москва", "8459"},
    {"Сибирское университетское издательство", "Новосибирск", "379"},
    {"Издательство Уральского университета", "Екатеринбург", "7996"},
    {"Частное издание", nullptr, nullptr},
};
const char *const kEditors[] = {"Ковалёва Ирина Николаевна", "Морозов Андрей Викторович", "Белова Светлана Игоревна",
                                "Гусев Павел Андреевич"};
const char *const kCompilers[] = {"Лебедева Ольга Михайловна", "Соколов Дмитрий Сергеевич", "Павлова Наталья Юрьевна"};
const char *const kReissues[] = {"Первое издание", "Переиздание", "Стереотипное издание",
                                 "Исправленное и дополненное издание"};
struct Language {
    const char *name;
    const char *abbreviation;
};
const Language kLanguages[] = {{"Русский", "рус."}, {"Английский", "англ."}, {"Французский", "франц."},
                               {"Немецкий", "нем."}};
const char *const kTranslators[] = {"Галь Нора", "Пастернак Борис Леонидович", "Чуковский Корней Иванович",
                                    "Лозинский Михаил Леонидович", "Козаченко Юрий Владимирович"};
const char *const kArtists[] = {"Кузнецов Виктор Павлович", "Орлова Марина Александровна", "Зайцев Игорь Олегович",
                                "Сент-Экзюпери Антуан де"};
// Publications refer to these texts by position, counted from 0, so a new text belongs at the end.
// Inserting one in the middle would shift the annotations of the books that point past it.
const char *const kAnnotations[] = {
    "Роман в стихах — энциклопедия русской жизни первой трети XIX века.",
    "Историческая повесть о любви, долге и чести на фоне пугачёвского восстания.",
    "Роман о любви, семье и нравственном выборе в русском обществе 1870-х годов.",
    "Роман о преступлении бедного студента Раскольникова и о его пути к покаянию.",
    "Поэма в прозе о похождениях Чичикова, скупающего «мёртвые души» крепостных.",
    "Роман о визите дьявола в Москву 1930-х годов, о Мастере и его возлюбленной.",
    "Философская сказка для детей и взрослых с рисунками автора.",
    "Парадоксы, задачи и опыты, объясняющие законы физики без сложных формул.",
    "Весёлая сказочная повесть о приключениях коротышек из Цветочного города.",
    "Фантастическая повесть о Зоне, оставшейся на Земле после посещения пришельцев.",
    "Сборник статей о работе сельских библиотек и читательских клубов.",
};

// ---- Publications ------------------------------------------------------------------

struct Publication {
    // Text fields are matched against the reference lists, and null leaves the reference unset. A
    // row with neither title nor author is treated as not catalogued and gets no shelf.
    const char *title, *author, *kind, *subject, *publisher;
    // Zero means that the year is unknown; the year column then stays empty and the purchase date
    // isn't adjusted to it.
    int year;
    const char *language, *reissue, *translator, *editor, *compiler, *artist;
    int annotation; // index into kAnnotations, -1 for none
    int volume, edition;
    const char *classification, *authorMark;
    // A price of 0 rubles means that no price is recorded, and the kopecks are then ignored.
    int priceRubles, priceKopecks;
    // Each copy becomes one row in Переплеты. Loans and orders pick a copy by an index from 0 to
    // copies - 1, so lowering this number can break them. Zero is allowed and gives a publication
    // without bindings.
    int copies;
    bool cover;
};

const char *const RU = "Русский";
const char *const N = nullptr;

// Every reference list is used; some references are left unset, and one publication
// (the donated collection near the end) has none at all.
const Publication kPublications[] = {
    {"Евгений Онегин", "Пушкин Александр Сергеевич", "Книга", "Поэзия", "Азбука", 2019, RU, "Переиздание", N,
     "Ковалёва Ирина Николаевна", N, "Кузнецов Виктор Павлович", 0, 0, 3, "84(2Рос=Рус)1", "П88", 350, 0, 3, true},
    {"Капитанская дочка", "Пушкин Александр Сергеевич", "Книга", "Русская классическая литература",
     "Детская литература", 2016, RU, "Переиздание", N, N, N, "Орлова Марина Александровна", 1, 0, 2,
     "84(2Рос=Рус)1", "П88", 219, 50, 2, true},
    {"Война и мир", "Толстой Лев Николаевич", "Книга", "Русская классическая литература", "Эксмо", 2020, RU,
     "Переиздание", N, "Морозов Андрей Викторович", N, N, -1, 1, 5, "84(2Рос=Рус)1", "Т53", 489, 0, 2, true},
    {"Война и мир", "Толстой Лев Николаевич", "Книга", "Русская классическая литература", "Эксмо", 2020, RU,
     "Переиздание", N, "Морозов Андрей Викторович", N, N, -1, 2, 5, "84(2Рос=Рус)1", "Т53", 489, 0, 2, false},
    {"Анна Каренина", "Толстой Лев Николаевич", "Книга", "Русская классическая литература", "АСТ", 2018, RU,
     "Переиздание", N, N, N, N, 2, 0, 4, "84(2Рос=Рус)1", "Т53", 412, 30, 2, false},
    {"Преступление и наказание", "Достоевский Фёдор Михайлович", "Книга", "Русская классическая литература",
     "Азбука", 2021, RU, "Переиздание", N, "Белова Светлана Игоревна", N, N, 3, 0, 6, "84(2Рос=Рус)1", "Д70", 299,
     0, 3, true},
    {"Братья Карамазовы", "Достоевский Фёдор Михайлович", "Книга", "Русская классическая литература", "Эксмо", 2017,
     RU, "Переиздание", N, N, N, N, -1, 0, 2, "84(2Рос=Рус)1", "Д70", 537, 0, 1, false},
    {"Вишнёвый сад", "Чехов Антон Павлович", "Книга", "Русская классическая литература", "Просвещение", 2015, RU,
     "Стереотипное издание", N, N, "Лебедева Ольга Михайловна", N, -1, 0, 7, "84(2Рос=Рус)1", "Ч56", 145, 0, 2,
     false},
    {"Рассказы", "Чехов Антон Павлович", "Сборник", "Русская классическая литература", "Детская литература", 2014,
     RU, "Переиздание", N, N, "Соколов Дмитрий Сергеевич", "Зайцев Игорь Олегович", -1, 0, 3, "84(2Рос=Рус)1",
     "Ч56", 260, 0, 2, true},
    {"Мёртвые души", "Гоголь Николай Васильевич", "Книга", "Русская классическая литература", "Наука", 2012, RU,
     "Исправленное и дополненное издание", N, "Белова Светлана Игоревна", N, N, 4, 0, 2, "84(2Рос=Рус)1", "Г58",
     780, 0, 1, false},
    {"Мастер и Маргарита", "Булгаков Михаил Афанасьевич", "Книга", "Русская классическая литература", "АСТ", 2022,
     RU, "Переиздание", N, N, N, N, 5, 0, 8, "84(2Рос=Рус)6", "Б90", 399, 90, 4, true},
    {"Отцы и дети", "Тургенев Иван Сергеевич", "Книга", "Русская классическая литература", "Просвещение", 2010, RU,
     "Стереотипное издание", N, N, N, N, -1, 0, 9, "84(2Рос=Рус)1", "Т86", 120, 0, 2, false},
    {"Герой нашего времени", "Лермонтов Михаил Юрьевич", "Книга", "Русская классическая литература", "Азбука", 2019,
     RU, "Переиздание", N, N, N, "Кузнецов Виктор Павлович", -1, 0, 4, "84(2Рос=Рус)1", "Л49", 189, 0, 2, true},
    {"Стихотворения и поэмы", "Ахматова Анна Андреевна", "Сборник", "Поэзия", "Азбука", 2018, RU, "Первое издание",
     N, N, "Павлова Наталья Юрьевна", N, -1, 0, 1, "84(2Рос=Рус)6", "А95", 330, 0, 1, false},
    {"Гамлет, принц датский", "Шекспир Уильям", "Книга", "Зарубежная литература", "Азбука", 2017, RU,
     "Переиздание", "Пастернак Борис Леонидович", N, N, N, -1, 0, 2, "84(4Вел)", "Ш41", 210, 0, 2, false},
    {"Маленький принц", "Сент-Экзюпери Антуан де", "Книга", "Детская литература", "Эксмо", 2021, RU, "Переиздание",
     "Галь Нора", N, N, "Сент-Экзюпери Антуан де", 6, 0, 12, "84(4Фра)", "С31", 275, 0, 3, true},
    {"Приключения Тома Сойера", "Твен Марк", "Книга", "Детская литература", "Детская литература", 2015, RU,
     "Переиздание", "Чуковский Корней Иванович", N, N, "Орлова Марина Александровна", -1, 0, 5, "84(7Сое)", "Т26",
     240, 0, 2, true},
    {"Божественная комедия", "Данте Алигьери", "Книга", "Зарубежная литература", "Наука", 2016, RU,
     "Исправленное и дополненное издание", "Лозинский Михаил Леонидович", "Гусев Павел Андреевич", N, N, -1, 0, 3,
     "84(4Ита)", "Д19", 890, 0, 1, false},
    {"The Little Prince", "Сент-Экзюпери Антуан де", "Книга", "Зарубежная литература", "Питер", 2019, "Английский",
     "Первое издание", N, N, N, "Сент-Экзюпери Антуан де", -1, 0, 1, "81.2Англ", "С31", 315, 0, 1, true},
    {"Le Petit Prince", "Сент-Экзюпери Антуан де", "Книга", "Зарубежная литература", "Питер", 2020, "Французский",
     "Первое издание", N, N, N, N, -1, 0, 1, "81.2Фр", "С31", 320, 0, 1, false},
    {"Faust", "Гёте Иоганн Вольфганг", "Книга", "Зарубежная литература", "Издательство Уральского университета",
     2013, "Немецкий", "Первое издание", N, "Гусев Павел Андреевич", N, N, -1, 0, 1, "81.2Нем", "Г44", 260, 0, 1,
     false},
    {"Занимательная физика", "Перельман Яков Исидорович", "Книга", "Физика", "Наука", 1986, RU,
     "Стереотипное издание", N, "Морозов Андрей Викторович", N, N, 7, 1, 22, "22.3", "П27", 95, 0, 2, true},
    {"Живая математика", "Перельман Яков Исидорович", "Книга", "Математика", "Детская литература", 1990, RU,
     "Стереотипное издание", N, N, N, "Зайцев Игорь Олегович", -1, 0, 12, "22.1", "П27", 80, 0, 1, false},
    {"Механика", "Ландау Лев Давидович", "Учебник", "Физика", "Наука", 2004, RU,
     "Исправленное и дополненное издание", N, N, N, N, -1, 1, 5, "22.31", "Л22", 1150, 0, 2, false},
    {"Искусство программирования. Основные алгоритмы", "Кнут Дональд Эрвин", "Учебник", "Программирование",
     "Вильямс", 2019, RU, "Исправленное и дополненное издание", "Козаченко Юрий Владимирович", N, N, N, -1, 1, 3,
     "32.973", "К53", 2450, 0, 1, true},
    {"Курс русской истории", "Ключевский Василий Осипович", "Учебник", "История России", "Наука", 2009, RU,
     "Стереотипное издание", N, "Ковалёва Ирина Николаевна", N, N, -1, 1, 2, "63.3(2)", "К52", 640, 0, 1, false},
    {"Приключения Незнайки и его друзей", "Носов Николай Николаевич", "Книга", "Детская литература",
     "Детская литература", 2020, RU, "Переиздание", N, N, N, "Зайцев Игорь Олегович", 8, 0, 15, "84(2Рос=Рус)6",
     "Н84", 365, 0, 3, true},
    {"Пикник на обочине", "Стругацкий Аркадий Натанович", "Книга", "Фантастика", "АСТ", 2021, RU, "Переиздание", N,
     N, N, N, 9, 0, 6, "84(2Рос=Рус)6", "С86", 289, 0, 2, true},
    {"Туманность Андромеды", "Ефремов Иван Антонович", "Книга", "Фантастика", "Сибирское университетское издательство",
     2011, RU, "Переиздание", N, N, N, N, -1, 0, 4, "84(2Рос=Рус)6", "Е92", 310, 0, 1, false},
    {"Толковый словарь русского языка", "Ожегов Сергей Иванович", "Словарь", "Языкознание", "АСТ", 2022, RU,
     "Стереотипное издание", N, "Белова Светлана Игоревна", "Павлова Наталья Юрьевна", N, -1, 0, 28, "81.2Рус-4",
     "О-39", 1290, 0, 2, false},
    // A donated collection not catalogued yet: no reference at all.
    {N, N, N, N, N, 0, N, N, N, N, N, N, -1, 0, 0, "Д-2024/17", N, 0, 0, 1, false},
    // The latest issue of a magazine, bound copies not made yet.
    {"Наука и жизнь", N, "Журнал", "Физика", "Частное издание", 2024, RU, "Первое издание", N, N, N, N, -1, 7, 0,
     "Ж-НиЖ", N, 390, 0, 0, false},
};

// ---- People -------------------------------------------------------------------------

struct Person {
    // Serves as the reader's login and as the key by which loans and orders find the reader, so it
    // must be unique among readers.
    const char *card; // readers only
    const char *surname, *name, *patronymic, *address;
    int homePhone;    // 0 for none
    const char *mobile;
    // When false, the picture column is left without a value.
    bool photo;
};

// Card numbers are text: "1", "101", "115", "12", "2", "27", "9" is their order.
const Person kReaders[] = {
    {"1", "Смирнов", "Алексей", "Игоревич", "г. Екатеринбург, ул. Садовая, д. 5, кв. 12", 2145567,
     "+7 912 345-67-01", true},
    {"2", "Кузнецова", "Дарья", "Андреевна", "г. Екатеринбург, пр. Мира, д. 48, кв. 7", 0, "+7 922 118-20-45", true},
    {"9", "Попов", "Никита", "Сергеевич", "г. Екатеринбург, ул. Ленина, д. 101, кв. 56", 2467781, N, true},
    {"12", "Васильева", "Екатерина", "Олеговна", "г. Екатеринбург, ул. Чкалова, д. 3", 3120456, "+7 904 771-30-09",
     true},
    {"27", "Новиков", "Артём", "Павлович", "г. Екатеринбург, ул. Гагарина, д. 17, кв. 89", 0, "+7 950 204-88-61",
     true},
    {"101", "Фёдорова", "Алина", "Дмитриевна", "г. Екатеринбург, бульвар Победы, д. 9, кв. 4", 2351190,
     "+7 908 613-52-77", true},
    {"115", "Ёлкин", "Степан", "Ильич", "г. Екатеринбург, ул. Строителей, д. 22, кв. 31", 0, "+7 912 090-14-36",
     false},
};

// One librarian has no patronymic.
const Person kLibrarians[] = {
    {N, "Соколова", "Ирина", "Владимировна", "г. Екатеринбург, ул. Малышева, д. 36, кв. 15", 3714402,
     "+7 908 902-11-34", true},
    {N, "Абрамов", "Тимур", N, "г. Екатеринбург, ул. Белинского, д. 86, кв. 40", 0, "+7 950 640-72-18", true},
};

// ---- Circulation ----------------------------------------------------------------------

struct Loan {
    // Days are counted back from the creation date. Card 9 with publication 3, issued 200 days ago
    // for 30 days, was due 170 days ago; its return 150 days ago is therefore 20 days late.
    const char *card;
    int publication, copy; // index into kPublications, and which of its bindings
    int issuedDaysAgo, term;
    int returnedDaysAgo;   // -1: not processed yet
    // Independent of returnedDaysAgo: a loan can be marked as returned while its processing is
    // still pending, and the binding then still counts as lent.
    bool marked;           // Вернули
};

// Rows run from the oldest issue to the newest, because they are inserted in this order. Issue
// dates must stay under 247 days back, as a book may have been shelved only that long ago. A
// binding may have at most one row with -1, or checkConsistency reports it as lent twice.
const Loan kLoans[] = {
    {"9", 3, 0, 200, 30, 150, true},   // returned late
    {"1", 0, 0, 120, 14, 110, true},   // returned in time
    {"12", 5, 1, 90, 14, 70, true},    // returned late
    {"12", 15, 0, 60, 14, 50, true},   // returned in time
    {"115", 21, 0, 45, 14, 31, true},  // returned on the due day: in time
    {"9", 9, 0, 40, 21, -1, false},    // out and overdue; the only copy
    {"27", 26, 2, 30, 7, 25, true},    // returned in time
    {"2", 14, 1, 12, 14, -1, true},    // marked returned, return not processed yet
    {"12", 10, 0, 5, 14, -1, false},   // out
    {"101", 27, 0, 2, 14, -1, false},  // out
};

// Positions work as in Loan: {"101", 15, 1} asks for the second binding of the publication at
// index 15.
struct Order {
    const char *card;
    int publication, copy;
};
// None of these bindings is out on loan in kLoans. The two lists differ in the Новый_заказ flag
// that the fill writes: 1 for these, 0 for the declined ones.
const Order kNewOrders[] = {{"12", 4, 0}, {"12", 22, 0}, {"101", 15, 1}, {"27", 23, 0}};
const Order kDeclinedOrders[] = {{"1", 6, 0}};

struct Place {
    int room, rack, shelf;
};
// The order matters: positions 0 to 9 are the shelves that placeOf assigns to subjects, and
// position 10 is its fallback. Position 10 is also where the fill first puts the copy that is
// later moved.
const Place kPlaces[] = {{1, 1, 1}, {1, 1, 2}, {1, 1, 3}, {1, 2, 1}, {1, 2, 2}, {1, 3, 1},
                         {2, 1, 1}, {2, 1, 2}, {2, 2, 1}, {2, 2, 2}, {3, 1, 1}};
// clang-format on

// The shelf of a subject; reference works and magazines stand in room 2.
int placeOf(const Publication &p) {
    // A missing subject turns into an empty string, which isn't in the table and so takes the
    // fallback.
    const QString subject = QString::fromUtf8(p.subject ? p.subject : "");
    // Built on the first call and reused afterwards. The numbers are positions in kPlaces, not row
    // keys, so both tables must change together.
    static const QHash<QString, int> bySubject = {{"Русская классическая литература", 0},
                                                  {"Поэзия", 1},
                                                  {"Зарубежная литература", 2},
                                                  {"Детская литература", 3},
                                                  {"Фантастика", 4},
                                                  {"История России", 5},
                                                  {"Физика", 6},
                                                  {"Математика", 7},
                                                  {"Программирование", 8},
                                                  {"Языкознание", 9}};
    return bySubject.value(subject, 10);
}

// Builds a 13-digit ISBN from 978-5, the publisher's prefix, an item number padded to fill twelve
// digits, and a check digit. Prefix 389 with serial 0 leaves 5 item digits, giving item 01237 and
// the result 978-5-389-01237-0.
QString isbn(const char *publisherPrefix, int serial) {
    const QString prefix = QString::fromLatin1(publisherPrefix);
    // Twelve digits precede the check digit and four of them are 9785, so a 2-digit prefix leaves
    // 6 for the item and a 4-digit prefix leaves 4.
    const int itemDigits = 12 - 4 - int(prefix.size());
    int modulus = 1;
    for (int i = 0; i < itemDigits; ++i)
        modulus *= 10;
    // The multiplier shares no factor with a power of ten, so serials below the modulus give
    // different items under one prefix. The serial is the publication's index, which keeps the
    // numbers the same from run to run.
    const QString item = QString::number((serial * 7919 + 1237) % modulus).rightJustified(itemDigits, '0');
    const QString digits = "9785" + prefix + item;
    // Weights alternate 1, 3, 1, 3 from the left. For 978538901237 the sum is 120.
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += digits[i].digitValue() * (i % 2 ? 3 : 1);
    // The outer remainder handles a sum that is already a multiple of ten: 120 gives 10 - 0 = 10,
    // which has to become the single digit 0.
    return "978-5-" + prefix + "-" + item + "-" + QString::number((10 - sum % 10) % 10);
}

// The first name comes first, so Смирнов Алексей gives АС.
QString initials(const Person &p) { return QString::fromUtf8(p.name).left(1) + QString::fromUtf8(p.surname).left(1); }

// Inserts the values of one reference list and returns the key of each value.
template <size_t n>
QHash<QString, qint64> referenceList(sqlite3 *db, const char *sql, const char *const (&values)[n]) {
    // One prepared statement serves the whole list; each run inserts a row and returns its key. A
    // value listed twice would keep only the later key in the hash.
    Statement st(db, sql);
    QHash<QString, qint64> keys;
    for (const char *v : values)
        keys.insert(QString::fromUtf8(v), st.run({QString::fromUtf8(v)}));
    return keys;
}

// Turns a name from the demo tables into the key of its row. Null gives an empty value, so the
// reference stays unset, while an unknown name throws; a misspelt name thus stops the fill instead
// of silently losing the reference.
QVariant keyOf(const QHash<QString, qint64> &keys, const char *value) {
    if (!value)
        return {};
    const auto it = keys.find(QString::fromUtf8(value));
    if (it == keys.end())
        throw tool::Failure("демонстрационные данные: нет значения «" + QString::fromUtf8(value) + "» в справочнике");
    return qlonglong(*it);
}

} // namespace

// Draws each character independently from 56 letters and digits. The alphabet leaves out l, o, I,
// O, 0 and 1, which are easily confused when a printed password is typed in.
QString randomPassword(int length) {
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    // The library must be initialised before random bytes are drawn. A repeated call returns 1
    // rather than an error, so testing for a negative result lets this function run once per
    // account.
    if (sodium_init() < 0)
        throw tool::Failure("не удалось подготовить генератор случайных чисел (libsodium)");
    QString s;
    // The array size includes the terminating zero, hence the - 1. randombytes_uniform picks each
    // index with equal probability, which a plain remainder of a random number would not.
    for (int i = 0; i < length; ++i)
        s += QLatin1Char(alphabet[randombytes_uniform(sizeof alphabet - 1)]);
    return s;
}

// Expects the schema to exist with empty tables, and leaves the transaction to the caller. The
// order of the sections matters: lists, places, publications with bindings, people, then
// circulation, each using keys collected earlier. The returned accounts run administrator,
// librarians, readers, ten in all.
QList<Account> fill(sqlite3 *db, const QDate &today) {
    QList<Account> accounts;

    // Reference lists.
    const auto kinds = referenceList(db, "INSERT INTO Вид_издания (Название_вида) VALUES (?)", kKinds);
    const auto subjects =
        referenceList(db, "INSERT INTO Предметная_рубрика (Предметная_рубрика) VALUES (?)", kSubjects);
    const auto cities = referenceList(db, "INSERT INTO Города (Город) VALUES (?)", kCities);
    QHash<QString, qint64> publishers;
    {
        // Publishers refer to cities, so the city keys must already be known here.
        Statement st(db, "INSERT INTO Издательства (Название, Код_города) VALUES (?, ?)");
        for (const Publisher &p : kPublishers)
            publishers.insert(QString::fromUtf8(p.name), st.run({QString::fromUtf8(p.name), keyOf(cities, p.city)}));
    }
    const auto editors = referenceList(db, "INSERT INTO Редакторы (Редактор_ФИО) VALUES (?)", kEditors);
    const auto compilers = referenceList(db, "INSERT INTO Составители (Составитель_ФИО) VALUES (?)", kCompilers);
    const auto reissues = referenceList(db, "INSERT INTO Характеры (Характер_переиздания) VALUES (?)", kReissues);
    QHash<QString, qint64> languages;
    {
        Statement st(db, "INSERT INTO Языки (Язык, Сокращение) VALUES (?, ?)");
        for (const Language &l : kLanguages)
            languages.insert(QString::fromUtf8(l.name),
                             st.run({QString::fromUtf8(l.name), QString::fromUtf8(l.abbreviation)}));
    }
    const auto translators = referenceList(db, "INSERT INTO Переводчики (Переводчик_ФИО) VALUES (?)", kTranslators);
    const auto artists = referenceList(db, "INSERT INTO Художники (Художник_ФИО) VALUES (?)", kArtists);
    // Authors and titles have no list of their own; they are gathered from the publications. The
    // hashes prevent duplicates: the two volumes of Война и мир share one title row and one author
    // row.
    QHash<QString, qint64> authors, titles;
    {
        Statement author(db, "INSERT INTO Авторы (Автор_ФИО) VALUES (?)");
        Statement title(db, "INSERT INTO Заглавия (Заглавие) VALUES (?)");
        for (const Publication &p : kPublications) {
            if (p.author && !authors.contains(QString::fromUtf8(p.author)))
                authors.insert(QString::fromUtf8(p.author), author.run({QString::fromUtf8(p.author)}));
            if (p.title && !titles.contains(QString::fromUtf8(p.title)))
                titles.insert(QString::fromUtf8(p.title), title.run({QString::fromUtf8(p.title)}));
        }
    }
    // Keeps the keys in the order of kAnnotations, so a publication's annotation index can be used
    // on it directly.
    std::vector<qint64> annotations;
    {
        Statement st(db, "INSERT INTO Аннотации (Аннотация) VALUES (?)");
        for (const char *a : kAnnotations)
            annotations.push_back(st.run({QString::fromUtf8(a)}));
    }

    // Places.
    std::vector<qint64> places;
    {
        // The shelf column has a blank inside its name and must be written in quotes exactly like
        // this.
        Statement st(db, "INSERT INTO Места (Номер_комнаты, Номер_стеллажа, \"Номер_ полки\") VALUES (?, ?, ?)");
        for (const Place &p : kPlaces)
            places.push_back(st.run({p.room, p.rack, p.shelf}));
    }

    // Publications, their bindings and placements.
    Statement publication(
        db, "INSERT INTO Издание (Код_заглавия, Код_вида_издания, Номер_тома, Авторский_знак, Библиотечн_шифр,"
            " Повторность, Код_издательства, Год_издания, Код_автора, Код_аннотации, Код_переводчика, Код_редактора,"
            " Код_составителя, Код_художника, Код_языка, Код_характера_переиздания, \"Индекс ISBN\","
            " Код_предметной_рубрики, Фото_обложки, Цена, Дата_приобретения, Количество_общее, Количество_наличия)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0)");
    // A new binding starts as available, and lending clears the flag later. The publication's own
    // two counts start at 0 and are set by the closing UPDATE, so nothing here has to keep them
    // current.
    Statement binding(db, "INSERT INTO Переплеты (Номер_переплета, Код_издания, Наличие) VALUES (?, ?, 1)");
    Statement placement(db, "INSERT INTO Размещение (Код_места, Код_номера_переплета, Дата_размещения, Дата_изъятия)"
                            " VALUES (?, ?, ?, ?)");
    std::vector<std::vector<qint64>> bindings; // per publication
    // Runs on across publications instead of restarting, so the 56 bindings are numbered 10001 to
    // 10056 without repeats.
    int inventory = 10001;
    const int count = int(std::size(kPublications));
    for (int i = 0; i < count; ++i) {
        const Publication &p = kPublications[i];
        // Bought at least 250 days ago (before any loan), never before the year it appeared.
        const QDate latest = today.addDays(-250);
        // The minus applies before the remainder, so the offset lies between -1499 and 0 days.
        // Index 16 gives -1552 % 1500 = -52, a purchase 52 days before the latest allowed date.
        QDate acquired = latest.addDays(-(i * 97) % 1500);
        // A date earlier than June of the publication year is moved to between 0 and 119 days
        // after June 1. Index 10, from 2022, would move to June 11, since 130 % 120 = 10. The cap
        // at latest keeps the purchase ahead of the loans.
        if (p.year && acquired < QDate(p.year, 6, 1))
            acquired = std::min(QDate(p.year, 6, 1).addDays((i * 13) % 120), latest);
        // Stays null when the publication has no publisher or the publisher has no prefix; the
        // ISBN column is then left empty.
        const char *isbnPrefix = nullptr;
        for (const Publisher &pub : kPublishers)
            if (p.publisher && qstrcmp(pub.name, p.publisher) == 0)
                isbnPrefix = pub.isbn;
        QByteArray cover;
        // Authors are written surname first, so the first word is the surname that goes on the
        // cover.
        if (p.cover)
            cover = drawCover(QString::fromUtf8(p.title), QString::fromUtf8(p.author).section(' ', 0, 0), i);
        // The values follow the 21 placeholders by position, so a column added to the statement
        // needs its value at the same place here. The year is stored as January 1 of that year.
        // The price is stored in ten-thousandths of a ruble: 219 rubles 50 kopecks become 2190000
        // + 5000 = 2195000.
        const qint64 id = publication.run(
            {keyOf(titles, p.title),
             keyOf(kinds, p.kind),
             orNull(p.volume),
             orNull(p.authorMark),
             orNull(p.classification),
             orNull(p.edition),
             keyOf(publishers, p.publisher),
             p.year ? QVariant(QString::number(p.year) + "-01-01") : QVariant(),
             keyOf(authors, p.author),
             p.annotation >= 0 ? QVariant(qlonglong(annotations[size_t(p.annotation)])) : QVariant(),
             keyOf(translators, p.translator),
             keyOf(editors, p.editor),
             keyOf(compilers, p.compiler),
             keyOf(artists, p.artist),
             keyOf(languages, p.language),
             keyOf(reissues, p.reissue),
             isbnPrefix ? QVariant(isbn(isbnPrefix, i)) : QVariant(),
             keyOf(subjects, p.subject),
             cover.isEmpty() ? QVariant() : QVariant(cover),
             p.priceRubles ? QVariant(qlonglong(p.priceRubles) * 10000 + p.priceKopecks * 100) : QVariant(),
             iso(acquired)});
        // Added before the copies are made, so a publication with no copies still takes its slot
        // and the outer index keeps matching kPublications.
        bindings.emplace_back();
        for (int c = 0; c < p.copies; ++c) {
            const qint64 b = binding.run({QString::number(inventory++), id});
            bindings.back().push_back(b);
            // Tested after the binding has been inserted and remembered, so an uncatalogued copy
            // still counts towards the totals and merely lacks a placement.
            const bool uncatalogued = !p.title && !p.author;
            if (uncatalogued)
                continue; // never placed: it waits on the cataloguer's desk
            const QDate shelved = acquired.addDays(3);
            // Tied to the position of Мастер и Маргарита in kPublications; inserting a row above
            // it would give the double placement to another book. The first stay ends on the day
            // the second begins, 180 days after shelving, so there is no gap between them.
            if (i == 10 && c == 0) {
                // Moved from the reading room to the lending shelves: placed twice.
                placement.run({qlonglong(places[10]), b, iso(shelved), iso(shelved.addDays(180))});
                // No removal date means that the binding still stands here.
                placement.run({qlonglong(places[size_t(placeOf(p))]), b, iso(shelved.addDays(180)), QVariant()});
            } else {
                placement.run({qlonglong(places[size_t(placeOf(p))]), b, iso(shelved), QVariant()});
            }
        }
    }

    // People and their accounts.
    Statement password(db, "INSERT INTO Пароли (Тип_пользователя, Код_читателя, Код_библиотекаря, Пароль)"
                           " VALUES (?, ?, ?, ?)");
    // Maps card numbers to reader keys for the orders and loans further down.
    QHash<QString, qint64> readers;
    {
        Statement st(db, "INSERT INTO Читатели (Номер_билета, Фамилия, Имя, Отчество, Адрес, Телефон_дом,"
                         " Телефон_моб, Фотография) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        // Varies the drawn portrait. It advances even for a person without a photo, so each
        // picture depends on the person's position in the list alone.
        int seed = 0;
        for (const Person &r : kReaders) {
            const QByteArray photo = r.photo ? drawPhoto(initials(r), seed) : QByteArray();
            ++seed;
            const qint64 id =
                st.run({QString::fromUtf8(r.card), QString::fromUtf8(r.surname), QString::fromUtf8(r.name),
                        orNull(r.patronymic), QString::fromUtf8(r.address), orNull(r.homePhone), orNull(r.mobile),
                        photo.isEmpty() ? QVariant() : QVariant(photo)});
            readers.insert(QString::fromUtf8(r.card), id);
            const QString plain = randomPassword();
            // A reader's row has type 1 and leaves the librarian column empty; a librarian's row
            // has type 0 and does the reverse.
            password.run({1, id, QVariant(), passwords::hash(plain)});
            // The plain password survives only in this list, so a caller that drops it leaves no
            // way to read the password from the database.
            accounts << Account{"Читатель", QString::fromUtf8(r.card), plain};
        }
    }
    {
        Statement st(db, "INSERT INTO Библиотекари (Фамилия, Имя, Отчество, Адрес, Телефон_дом, Телефон_моб,"
                         " Фотография) VALUES (?, ?, ?, ?, ?, ?, ?)");
        // Starts beyond the seeds 0 to 6 used for the readers, so no librarian shares a seed with
        // a reader.
        int seed = 11;
        // Collected separately because the librarians are inserted after the readers but listed
        // before them.
        QList<Account> librarians;
        for (const Person &l : kLibrarians) {
            const QByteArray photo = l.photo ? drawPhoto(initials(l), seed) : QByteArray();
            ++seed;
            const qint64 id = st.run({QString::fromUtf8(l.surname), QString::fromUtf8(l.name), orNull(l.patronymic),
                                      QString::fromUtf8(l.address), orNull(l.homePhone), orNull(l.mobile),
                                      photo.isEmpty() ? QVariant() : QVariant(photo)});
            const QString plain = randomPassword();
            password.run({0, QVariant(), id, passwords::hash(plain)});
            // The login lists a librarian as surname, name and patronymic joined by blanks.
            const QString name = (QString::fromUtf8(l.surname) + ' ' + QString::fromUtf8(l.name) + ' ' +
                                  QString::fromUtf8(l.patronymic ? l.patronymic : ""))
                                     .trimmed();
            // Trimming removes the blank left by a missing patronymic, so the second librarian's
            // login is "Абрамов Тимур" without a trailing space.
            librarians << Account{"Библиотекарь", name, plain};
        }
        accounts = librarians + accounts;
    }
    {
        // The administrator gets an explicit length of 12 instead of the default. The login stays
        // empty, and the account goes to the front of the list.
        const QString plain = randomPassword(12);
        Statement(db, "INSERT INTO Администратор (Администратор, Пароль_Администратора) VALUES (1, ?)")
            .run({passwords::hash(plain)});
        accounts.prepend(Account{"Администратор", QString(), plain});
    }

    // Loans, each made from an order, in the order they happened.
    Statement order(db, "INSERT INTO Заказы_книг (Код_читателя, Код_номера_переплета, Выдать_ли, На_количество_дней,"
                        " Новый_заказ) VALUES (?, ?, ?, ?, ?)");
    Statement loan(db, "INSERT INTO Выдача (Код_читателя, Код_номера_переплета, Дата_выдачи, Срок, Дата_возврата,"
                       " Вернули, Возврат_обработан) VALUES (?, ?, ?, ?, ?, ?, ?)");
    Statement lent(db, "UPDATE Переплеты SET Наличие = 0 WHERE Код_номера_переплета = ?");
    // Resolves a position pair from the demo tables to a binding key. The at() calls throw on a
    // position outside the tables, so a wrong row stops the fill instead of lending some other
    // binding.
    auto bindingOf = [&](int publicationIndex, int copy) {
        return bindings.at(size_t(publicationIndex)).at(size_t(copy));
    };
    // Neither granted nor new: both Выдать_ли and Новый_заказ are 0. The number of days is 0
    // because nothing was lent.
    for (const Order &o : kDeclinedOrders)
        order.run({readers.value(QString::fromUtf8(o.card)), bindingOf(o.publication, o.copy), 0, 0, 0});
    for (const Loan &l : kLoans) {
        const qint64 reader = readers.value(QString::fromUtf8(l.card));
        const qint64 b = bindingOf(l.publication, l.copy);
        const QDate issued = today.addDays(-l.issuedDaysAgo);
        // Depends on the return day and not on the mark. Card 2's loan is stored with Вернули = 1
        // and Возврат_обработан = 0, so its binding remains unavailable.
        const bool processed = l.returnedDaysAgo >= 0;
        // The same column holds the actual return day of a processed loan and the due day of an
        // open one. Card 9's open loan, issued 40 days ago for 21 days, gets a date 19 days back
        // and is therefore overdue.
        const QDate back = processed ? today.addDays(-l.returnedDaysAgo) : issued.addDays(l.term);
        // A loan's order is stored as granted and no longer new, with the same term as the loan.
        order.run({reader, b, 1, l.term, 0});
        loan.run({reader, b, iso(issued), l.term, iso(back), l.marked ? 1 : 0, processed ? 1 : 0});
        // Must happen before the counts are computed below. Publication 10 has four bindings with
        // one out, which ends as 4 in total and 3 available.
        if (!processed)
            lent.run({b});
    }
    for (const Order &o : kNewOrders)
        order.run({readers.value(QString::fromUtf8(o.card)), bindingOf(o.publication, o.copy), 0, 0, 1});

    // The counts of every publication follow from its bindings.
    tool::exec(db, "UPDATE Издание SET"
                   " Количество_общее = (SELECT count(*) FROM Переплеты П WHERE П.Код_издания = Издание.Код_издания),"
                   " Количество_наличия = (SELECT count(*) FROM Переплеты П WHERE П.Код_издания = Издание.Код_издания"
                   " AND П.Наличие = 1)");
    return accounts;
}

// Runs a list of queries that each count violations, and throws on the first one that finds any.
// Calling it after the fill and before the commit means that an inconsistent library is never
// stored.
void checkConsistency(sqlite3 *db) {
    struct Check {
        // Must return a single number, with 0 meaning that the rule holds.
        const char *sql;
        // Goes into the error message together with the number of violations.
        const char *what;
    };
    // The third and fourth queries together require that a binding is unavailable exactly when it
    // has an unprocessed loan. The fifth is still needed, because two open loans of one binding
    // would satisfy both. The last lists broken references across the database through SQLite's
    // own check, whether or not foreign keys were enforced during the inserts.
    const Check checks[] = {
        {"SELECT count(*) FROM Издание И WHERE Количество_общее <>"
         " (SELECT count(*) FROM Переплеты П WHERE П.Код_издания = И.Код_издания)",
         "Количество_общее не равно числу переплётов"},
        {"SELECT count(*) FROM Издание И WHERE Количество_наличия <>"
         " (SELECT count(*) FROM Переплеты П WHERE П.Код_издания = И.Код_издания AND П.Наличие = 1)",
         "Количество_наличия не равно числу переплётов в наличии"},
        {"SELECT count(*) FROM Выдача В JOIN Переплеты П ON П.Код_номера_переплета = В.Код_номера_переплета"
         " WHERE В.Возврат_обработан = 0 AND П.Наличие = 1",
         "выданный переплёт отмечен как имеющийся в наличии"},
        {"SELECT count(*) FROM Переплеты П WHERE П.Наличие = 0 AND NOT EXISTS (SELECT 1 FROM Выдача В"
         " WHERE В.Код_номера_переплета = П.Код_номера_переплета AND В.Возврат_обработан = 0)",
         "переплёт не в наличии без выдачи"},
        {"SELECT count(*) FROM (SELECT Код_номера_переплета FROM Выдача WHERE Возврат_обработан = 0"
         " GROUP BY Код_номера_переплета HAVING count(*) > 1)",
         "переплёт выдан дважды"},
        {"SELECT count(*) FROM pragma_foreign_key_check", "ссылка на несуществующую запись"},
    };
    for (const Check &c : checks)
        if (const qint64 n = tool::scalarInt(db, c.sql); n != 0)
            throw tool::Failure(
                QString("демонстрационная база несогласована: %1 (%2 случаев)").arg(QString::fromUtf8(c.what)).arg(n));
}

} // namespace demo
