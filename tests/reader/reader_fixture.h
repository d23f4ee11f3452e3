#pragma once
// A small library for the reader's windows: four publications, two readers with their
// loans and orders, the reader window and the search dialog created over it, a reader
// logged in, scripted dialogs and a fixed clock.

#include "app/forms.h"
#include "app/session.h"
#include "reader/Unit22.h"
#include "reader/Unit5.h"
#include "support/database.h"
#include "ui/clock.h"
#include "ui/scripted_dialogs.h"

#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace reader_tests {

// Titles and editors of the four publications, in Код_издания order; each editor names
// its publication, so the creators fields tell which publication they belong to.
inline const QStringList kTitles = {"Евгений Онегин", "Война и мир", "Остров Сахалин",
                                    "\"Казаки\" и 'Севастопольские рассказы'"};
inline QString editorOf(int publication) { return QString("Редактор %1").arg(publication); }

struct ReaderBench {
    testing_support::TempDatabase db;
    ui::ScriptedDialogs dialogs;
    ui::FixedClock clock{QDateTime(QDate(2026, 3, 5), QTime(9, 7, 3))};
    int reader = 0; // the one logged in
    int otherReader = 0;
    QList<int> publications;
    QMap<QString, int> bindings; // Номер_переплета -> Код_номера_переплета
    std::unique_ptr<TForm5> form5;
    std::unique_ptr<TForm22> form22;

    ReaderBench() {
        fill();
        app::session() = TUserSession{"Читатель", reader, "0001"};
        form5 = std::make_unique<TForm5>(db.connection);
        form22 = std::make_unique<TForm22>(db.connection);
        app::forms().Form5 = form5.get();
        app::forms().setForm(5, form5.get());
        app::forms().Form22 = form22.get();
        app::forms().setForm(22, form22.get());
        form22->FormCreate();
    }
    ~ReaderBench() {
        app::forms().clear();
        app::session() = TUserSession{};
        form22.reset();
        form5.reset();
    }

    int id(const QString &sql, const QVariantList &values = {}) { return int(db.insert(sql, values)); }

    void fill() {
        auto ref = [&](const QString &table, const QString &column, const QString &value) {
            return id("insert into " + table + " (" + column + ") values (?)", {value});
        };
        const int book = ref("Вид_издания", "Название_вида", "Книга");
        const int magazine = ref("Вид_издания", "Название_вида", "Журнал");
        const int reissue = ref("Характеры", "Характер_переиздания", "Стереотипное");
        const int poetry = ref("Предметная_рубрика", "Предметная_рубрика", "Поэзия");
        const int prose = ref("Предметная_рубрика", "Предметная_рубрика", "Проза");
        const int pushkin = ref("Авторы", "Автор_ФИО", "Пушкин А.С.");
        const int tolstoy = ref("Авторы", "Автор_ФИО", "Толстой Л.Н.");
        const int chekhov = ref("Авторы", "Автор_ФИО", "Чехов А.П.");
        const int russian = id("insert into Языки (Язык, Сокращение) values ('Русский', 'рус')");
        const int english = id("insert into Языки (Язык, Сокращение) values ('Английский', 'англ')");
        id("insert into Языки (Язык, Сокращение) values ('Немецкий', 'нем')");
        const int city = ref("Города", "Город", "Москва");
        const int publisher = id("insert into Издательства (Название, Код_города) values ('Наука', ?)", {city});
        const int annotation = ref("Аннотации", "Аннотация", "Роман в стихах.");

        struct Row {
            int kind, subject, author, language, count;
            QVariant reissue;
        };
        const QList<Row> rows = {{book, poetry, pushkin, russian, 3, reissue},
                                 {book, prose, tolstoy, russian, 1, {}},
                                 {magazine, prose, chekhov, english, 0, {}},
                                 {book, prose, tolstoy, english, -1, {}}};
        for (int i = 0; i < rows.size(); ++i) {
            const Row &r = rows[i];
            const int title = ref("Заглавия", "Заглавие", kTitles[i]);
            const int editor = ref("Редакторы", "Редактор_ФИО", editorOf(i + 1));
            publications << id("insert into Издание (Код_заглавия, Код_вида_издания, Номер_тома, Код_издательства,"
                               " Год_издания, Код_автора, Код_аннотации, Код_редактора, Код_языка,"
                               " Код_характера_переиздания, Код_предметной_рубрики, \"Индекс ISBN\", Цена,"
                               " Дата_приобретения, Количество_общее, Количество_наличия)"
                               " values (?, ?, 1, ?, '1999-01-01', ?, ?, ?, ?, ?, ?, ?, ?, '2020-05-17', 3, ?)",
                               {title, r.kind, publisher, r.author, i == 0 ? QVariant(annotation) : QVariant(), editor,
                                r.language, r.reissue, r.subject, QString("ISBN-%1").arg(i + 1), db.currency(1500000),
                                r.count});
        }
        // Publication 1: one copy out, two on the shelf; 2: one on the shelf; 3: its only
        // copy out; 4: no copy at all.
        const QList<std::tuple<QString, int, bool>> copies = {
            {"П-101", 0, false}, {"П-102", 0, true}, {"П-103", 0, true}, {"П-201", 1, true}, {"П-301", 2, false}};
        for (const auto &[number, pub, inStock] : copies)
            bindings[number] = id("insert into Переплеты (Номер_переплета, Код_издания, Наличие) values (?, ?, ?)",
                                  {number, publications[pub], inStock ? 1 : 0});

        reader = id("insert into Читатели (Номер_билета, Фамилия, Имя, Отчество, Адрес, Телефон_дом, Телефон_моб)"
                    " values ('0001', 'Иванов', 'Иван', 'Иванович', 'ул. Ленина, 1', 123456, '+7 900 000-00-01')");
        otherReader = id("insert into Читатели (Номер_билета, Фамилия, Имя) values ('0002', 'Петров', 'Пётр')");

        id("insert into Выдача (Код_читателя, Код_номера_переплета, Дата_выдачи, Срок, Дата_возврата, Вернули)"
           " values (?, ?, '2026-02-01', 14, '2026-02-15', false)",
           {reader, bindings["П-101"]});
        id("insert into Выдача (Код_читателя, Код_номера_переплета, Дата_выдачи, Срок, Дата_возврата, Вернули)"
           " values (?, ?, '2026-02-03', 7, '2026-02-10', false)",
           {otherReader, bindings["П-301"]});
        addOrder(reader, "П-102", true);
        addOrder(reader, "П-103", false); // processed: not listed
        addOrder(otherReader, "П-201", true);
    }

    void addOrder(int who, const QString &binding, bool isNew) {
        id("insert into Заказы_книг (Код_читателя, Код_номера_переплета, Выдать_ли, На_количество_дней, Новый_заказ)"
           " values (?, ?, false, 0, ?)",
           {who, bindings[binding], isNew ? 1 : 0});
    }

    // The text shown by the read-only entry bound to `column` of the reader window.
    QString shown(const QString &column) const {
        for (ui::DBEdit *e : form5->findChildren<ui::DBEdit *>())
            if (e->fieldName() == column)
                return e->text();
        QTest::qFail(qPrintable("no entry for " + column), __FILE__, __LINE__);
        return {};
    }

    // Key of the catalogue's current publication (0 when there is none).
    int currentPublication() const {
        data::Query *q = form5->ADOQuery6;
        return q->active() && q->currentIndex() >= 0 ? q->fieldByName("Код_издания").asInteger() : 0;
    }

    // Which publication (1..4) the creators fields show, by their editor (0 when empty).
    int creatorsShown() const {
        const QString editor = shown("Редактор_ФИО");
        for (int i = 1; i <= 4; ++i)
            if (editor == editorOf(i))
                return i;
        return 0;
    }

    // The user selects tab `index` of the reader window by clicking it.
    void clickTab(int index) {
        QTabBar *bar = form5->PageControl1->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }

    // On the catalogue tab, presses "Найти нужное Издание" and runs `inDialog` while the search dialog is shown
    // modally. Returns whether the dialog was still open after `inDialog` (it is closed then).
    bool withSearchDialog(const std::function<void(TForm22 &)> &inDialog) {
        bool ran = false, stayedOpen = false;
        QTimer::singleShot(0, form22.get(), [&] {
            ran = true;
            if (form22->isModalShowing())
                inDialog(*form22);
            stayedOpen = form22->isVisible();
            if (stayedOpen)
                form22->Close();
        });
        if (form5->PageControl1->tabIndex() != 2)
            clickTab(2);
        QTest::mouseClick(form5->Button3, Qt::LeftButton);
        if (!ran)
            QTest::qFail("the search dialog was not shown", __FILE__, __LINE__);
        return stayedOpen;
    }
};

} // namespace reader_tests
