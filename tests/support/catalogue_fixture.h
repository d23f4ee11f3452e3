#pragma once
// Shared pieces of the catalogue tests: a fresh database, scripted dialogs, the thirteen
// reference lists and the publication editor created as the program creates them, and
// a way to act inside a window while it is shown modally.

#include "app/forms.h"
#include "catalogue/Unit10.h"
#include "catalogue/Unit11.h"
#include "catalogue/Unit12.h"
#include "catalogue/Unit13.h"
#include "catalogue/Unit14.h"
#include "catalogue/Unit15.h"
#include "catalogue/Unit16.h"
#include "catalogue/Unit17.h"
#include "catalogue/Unit18.h"
#include "catalogue/Unit19.h"
#include "catalogue/Unit6.h"
#include "catalogue/Unit7.h"
#include "catalogue/Unit8.h"
#include "catalogue/Unit9.h"
#include "support/database.h"
#include "ui/clock.h"
#include "ui/scripted_dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace catalogue_tests {

// The database first (filled by the test), then createWindows(): the lists read their
// rows when they are created, as at program start.
struct CatalogueBench {
    testing_support::TempDatabase db;
    ui::ScriptedDialogs dialogs;
    ui::FixedClock clock{QDateTime(QDate(2026, 3, 5), QTime(9, 7, 3))};
    std::vector<std::unique_ptr<ui::Form>> windows; // in creation order
    TForm19 *editor = nullptr;

    CatalogueBench() { app::forms().clear(); }
    ~CatalogueBench() {
        app::forms().clear();
        windows.clear();
    }

    template <typename W>
    W *make(W *&slot, int n) {
        auto *w = new W(db.connection);
        windows.emplace_back(w);
        slot = w;
        app::forms().setForm(n, w);
        return w;
    }

    void createWindows() {
        app::Forms &f = app::forms();
        make(f.Form6, 6);
        make(f.Form7, 7);
        make(f.Form8, 8);
        make(f.Form9, 9);
        make(f.Form10, 10);
        make(f.Form11, 11);
        make(f.Form12, 12);
        make(f.Form13, 13);
        make(f.Form14, 14);
        make(f.Form15, 15);
        make(f.Form16, 16);
        make(f.Form17, 17);
        make(f.Form18, 18);
        editor = make(f.Form19, 19);
        for (auto &w : windows)
            w->FormCreate();
    }

    // Reference list 6..18.
    catalogue::ReferenceList *list(int n) const {
        return static_cast<catalogue::ReferenceList *>(app::forms().form(n));
    }
};

// Runs `action` once `form` is showing modally (it is called from inside that display).
// If the action leaves the window open, it is hidden afterwards so that the test goes on.
// Returns a flag that tells whether the action ran.
inline std::shared_ptr<bool> whenModal(ui::Form *form, std::function<void()> action) {
    auto ran = std::make_shared<bool>(false);
    auto *timer = new QTimer(form);
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    QPointer<ui::Form> target(form);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, form, [=] {
        if (!target)
            return;
        if (target->isModalShowing()) {
            timer->stop();
            timer->deleteLater();
            *ran = true;
            action();
            if (target && target->isModalShowing())
                target->Hide();
        } else if (since->hasExpired(3000)) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
    return ran;
}

// Types `text` into a widget key by key, as a user does ("\n" presses Return). QTest's own
// keyClicks knows only Latin characters.
inline void typeText(QWidget *w, const QString &text) {
    for (const QChar ch : text) {
        if (ch == '\n') {
            QTest::keyClick(w, Qt::Key_Return);
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
}

// Replaces what an entry shows by typing, as a user does.
inline void typeInto(QLineEdit *edit, const QString &text) {
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        typeText(edit, text);
}

// Presses a navigator button as the user does; false when it is hidden or disabled.
inline bool press(ui::DBNavigator *navigator, ui::NavigateButton button) {
    QPushButton *b = navigator->button(button);
    if (b->isHidden() || !b->isEnabled())
        return false;
    b->click();
    return true;
}

// Two rows in every reference list (keys 1 and 2), publishers with their cities, and three
// publications: the first refers to the first row of every list, the second to the second
// rows, the third to nothing.
inline void seedCatalogue(testing_support::TempDatabase &db) {
    db.exec("insert into Вид_издания (Название_вида) values ('Монография'), ('Учебник')");
    db.exec("insert into Предметная_рубрика (Предметная_рубрика) values ('Физика'), ('Химия')");
    db.exec("insert into Города (Город) values ('Москва'), ('Тверь'), ('Омск')");
    db.exec("insert into Издательства (Название, Код_города) values ('Наука', 1), ('Мир', 2)");
    db.exec("insert into Редакторы (Редактор_ФИО) values ('Иванов И. И.'), ('Петров П. П.')");
    db.exec("insert into Составители (Составитель_ФИО) values ('Сидоров С. С.'), ('Козлов К. К.')");
    db.exec("insert into Характеры (Характер_переиздания) values ('Переработанное'), ('Стереотипное')");
    db.exec("insert into Языки (Язык, Сокращение) values ('Русский', 'рус'), ('Английский', 'англ')");
    db.exec("insert into Переводчики (Переводчик_ФИО) values ('Смирнов А. А.'), ('Орлов Б. Б.')");
    db.exec("insert into Художники (Художник_ФИО) values ('Репин И. Е.'), ('Серов В. А.')");
    db.exec("insert into Авторы (Автор_ФИО) values ('Толстой Л. Н.'), ('Чехов А. П.')");
    db.exec("insert into Заглавия (Заглавие) values ('Война и мир'), ('Вишнёвый сад')");
    db.exec("insert into Аннотации (Аннотация) values ('Роман-эпопея.'), ('Пьеса в четырёх действиях.')");
    for (int k = 1; k <= 2; ++k)
        db.exec("insert into Издание (Код_заглавия, Код_вида_издания, Номер_тома, Авторский_знак, Библиотечн_шифр,"
                " Повторность, Код_издательства, Год_издания, Код_автора, Код_аннотации, Код_переводчика,"
                " Код_редактора, Код_составителя, Код_художника, Код_языка, Код_характера_переиздания,"
                " \"Индекс ISBN\", Код_предметной_рубрики, Цена, Дата_приобретения, Количество_общее,"
                " Количество_наличия) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {k,
                 k,
                 k,
                 QString("Т%1").arg(k),
                 QString("84(2)%1").arg(k),
                 1,
                 k,
                 QString("19%1-06-15").arg(60 + k),
                 k,
                 k,
                 k,
                 k,
                 k,
                 k,
                 k,
                 k,
                 QString("5-02-00000%1-X").arg(k),
                 k,
                 db.currency(1500000 * k),
                 QString("2020-0%1-10").arg(k),
                 3 * k,
                 2 * k});
    db.exec("insert into Издание (Библиотечн_шифр) values ('без ссылок')");
}

// The twelve reference keys of Издание.
inline const QStringList &referenceKeys() {
    static const QStringList keys{"Код_заглавия",
                                  "Код_вида_издания",
                                  "Код_издательства",
                                  "Код_автора",
                                  "Код_аннотации",
                                  "Код_переводчика",
                                  "Код_редактора",
                                  "Код_составителя",
                                  "Код_художника",
                                  "Код_языка",
                                  "Код_характера_переиздания",
                                  "Код_предметной_рубрики"};
    return keys;
}

} // namespace catalogue_tests
