#pragma once
// The librarian window over a fresh database, with scripted dialogs and a fixed day,
// plus plain-SQL helpers that arrange readers, publications, bindings, orders and loans;
// the database part alone serves the circulation rules without a window.

#include "app/forms.h"
#include "app/session.h"
#include "desk/Unit4.h"
#include "support/database.h"
#include "ui/clock.h"
#include "ui/scripted_dialogs.h"

#include <QTest>

#include <memory>

namespace desk_tests {

// The day the tests run on.
inline QDate today() { return QDate(2026, 4, 10); }
inline QString iso(const QDate &d) { return d.toString("yyyy-MM-dd"); }

// A fresh database with a fixed day and plain-SQL helpers, for the circulation rules alone.
struct Library {
    testing_support::TempDatabase db;
    ui::FixedClock clock{QDateTime(today(), QTime(15, 42, 7))};

    int reader(const QString &card, const QString &surname = "Петров") {
        return int(
            db.insert("insert into Читатели (Номер_билета, Фамилия, Имя) values (?, ?, 'Иван')", {card, surname}));
    }
    int publication(const QString &title, int inStock = 1) {
        const qint64 t = db.insert("insert into Заглавия (Заглавие) values (?)", {title});
        return int(
            db.insert("insert into Издание (Код_заглавия, Количество_общее, Количество_наличия) values (?, ?, ?)",
                      {t, inStock, inStock}));
    }
    int binding(int publication, const QVariant &number, bool inStock = true) {
        return int(db.insert("insert into Переплеты (Номер_переплета, Код_издания, Наличие) values (?, ?, ?)",
                             {number, publication, inStock ? 1 : 0}));
    }
    int order(int reader, int binding, const QVariant &days = 0, bool give = false) {
        return int(db.insert("insert into Заказы_книг (Код_читателя, Код_номера_переплета, Выдать_ли,"
                             " На_количество_дней, Новый_заказ) values (?, ?, ?, ?, true)",
                             {reader, binding, give ? 1 : 0, days}));
    }
    // A loan of `binding` issued on `issued` for `term` days; `back` is its Дата_возврата.
    int loan(int reader, int binding, const QVariant &issued, const QVariant &term, const QVariant &back,
             bool returned = false, bool processed = false) {
        return int(db.insert("insert into Выдача (Код_читателя, Код_номера_переплета, Дата_выдачи, Срок,"
                             " Дата_возврата, Вернули, Возврат_обработан) values (?, ?, ?, ?, ?, ?, ?)",
                             {reader, binding, issued, term, back, returned ? 1 : 0, processed ? 1 : 0}));
    }

    QVariant value(const QString &sql, const QVariantList &args = {}) { return db.scalar(sql, args); }
    int count(const QString &sql, const QVariantList &args = {}) { return db.scalar(sql, args).toInt(); }
    int inStock(int publication) {
        return count("select Количество_наличия from Издание where Код_издания=?", {publication});
    }
    bool bindingIn(int binding) {
        return value("select Наличие from Переплеты where Код_номера_переплета=?", {binding}).toInt() == 1;
    }
    // "new", "issued N" or "declined" from the order's stored row.
    QString orderState(int order) {
        const auto r =
            db.rows("select Новый_заказ, Выдать_ли, На_количество_дней from Заказы_книг where Код_заказа=?", {order});
        if (r.isEmpty())
            return "missing";
        if (r[0][0].toInt() == 1)
            return "new";
        if (r[0][1].toInt() == 1)
            return "issued " + r[0][2].toString();
        return r[0][2].toInt() == 0 ? "declined" : "odd";
    }
};

// The librarian window over such a database, with scripted dialogs and a librarian logged in.
struct Desk : Library {
    ui::ScriptedDialogs dialogs;
    int librarian = 0;
    std::unique_ptr<TForm4> form; // last: goes before the database

    Desk() {
        librarian = int(
            db.insert("insert into Библиотекари (Фамилия, Имя, Отчество) values ('Смирнова', 'Ольга', 'Петровна')"));
        app::session() = TUserSession{"Библиотекарь", librarian, "Смирнова Ольга Петровна"};
        form = std::make_unique<TForm4>(db.connection);
        app::forms().Form4 = form.get();
        app::forms().setForm(4, form.get());
    }
    ~Desk() {
        app::forms().Form4 = nullptr;
        app::forms().setForm(4, nullptr);
        form.reset();
        app::session() = TUserSession{};
    }

    // Activation as the login (or an editor closing) runs it.
    void activate() { form->FormActivate(); }
    // The librarian chooses `card` in the card-number box, as from its drop-down list.
    void pick(const QString &card) {
        const int i = form->ComboBox2->findText(card);
        QVERIFY2(i >= 0, qPrintable("no card " + card));
        form->ComboBox2->setCurrentIndex(i);
        emit form->ComboBox2->activated(i);
    }
    void showReaderTab() {
        form->Show();
        form->PageControl1->setTabIndex(1);
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
};

} // namespace desk_tests
