#pragma once
// Two librarians and two readers with their password rows (one plain text from an old file
// and one hashed on each tab), the administration window over them, scripted dialogs and
// a fixed clock.

#include "admin/Unit3.h"
#include "app/passwords.h"
#include "data/pictures.h"
#include "support/database.h"
#include "ui/clock.h"
#include "ui/scripted_dialogs.h"

#include <QFile>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace admin_tests {

inline QImage solid(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// Photos, told apart by their size.
inline const QImage kPhotoA = solid(4, 3, Qt::red);   // librarian Петрова's stored photo
inline const QImage kPhotoB = solid(5, 2, Qt::green); // reader Иванов's stored photo
inline const QImage kPhotoC = solid(6, 6, Qt::blue);  // files the tests load

inline QByteArray bmp(const QImage &img) { return data::pictures::encodeBitmap(img); }

inline void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

inline QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Keys typed into a widget, one per character (Cyrillic too, unlike QTest::keyClicks).
inline void typeText(QWidget *w, const QString &text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// One tab of the window as the tests drive it: its controls and where its accounts live.
struct Tab {
    int index;
    ui::DBGrid *grid;
    ui::DBNavigator *navigator;
    ui::DBImage *photo;
    QLineEdit *entry;
    QPushButton *accept;
    QAction *saveItem;
    QAction *loadItem;
    ui::PopupMenu *menu;
    QString table; // the person table
    QString key;   // its key column
    int userType;
    QString firstColumn; // the column an account cannot go without
};

struct AdminBench {
    testing_support::TempDatabase db;
    ui::ScriptedDialogs dialogs;
    ui::FixedClock clock{QDateTime(QDate(2026, 3, 5), QTime(9, 7, 3))};
    int petrova = 0, sidorov = 0;   // librarians: plain "plain1", hashed "hashed2"
    int ivanov = 0, kuznetsova = 0; // readers "9" and "12": plain "plain3", hashed "hashed4"
    std::unique_ptr<TForm3> form;

    AdminBench() {
        passwords::useFastHashingForTests();
        petrova = id("insert into Библиотекари (Фамилия, Имя, Отчество, Адрес, Телефон_дом, Телефон_моб, Фотография)"
                     " values ('Петрова', 'Анна', 'Сергеевна', 'ул. Мира, 1', 123456, '+7 900 111-11-11', ?)",
                     {bmp(kPhotoA)});
        sidorov = id("insert into Библиотекари (Фамилия, Имя) values ('Сидоров', 'Пётр')");
        ivanov = id("insert into Читатели (Номер_билета, Фамилия, Имя, Фотография) values ('9', 'Иванов', 'Иван', ?)",
                    {bmp(kPhotoB)});
        kuznetsova = id("insert into Читатели (Номер_билета, Фамилия, Телефон_дом) values ('12', 'Кузнецова', 4455)");
        id("insert into Пароли (Тип_пользователя, Код_библиотекаря, Пароль) values (0, ?, 'plain1')", {petrova});
        id("insert into Пароли (Тип_пользователя, Код_библиотекаря, Пароль) values (0, ?, ?)",
           {sidorov, passwords::hash("hashed2")});
        id("insert into Пароли (Тип_пользователя, Код_читателя, Пароль) values (1, ?, 'plain3')", {ivanov});
        id("insert into Пароли (Тип_пользователя, Код_читателя, Пароль) values (1, ?, ?)",
           {kuznetsova, passwords::hash("hashed4")});
        form = std::make_unique<TForm3>(db.connection);
        form->Show();
    }
    ~AdminBench() { form.reset(); }

    int id(const QString &sql, const QVariantList &values = {}) { return int(db.insert(sql, values)); }

    Tab tab(int index) const {
        TForm3 *f = form.get();
        if (index == 0)
            return {0,     f->DBGrid1,    f->DBNavigator1, f->DBImage1,        f->Edit1, f->Button1, f->N1,
                    f->N2, f->PopupMenu1, "Библиотекари",  "Код_библиотекаря", 0,        "Фамилия"};
        return {1,
                f->DBGrid2,
                f->DBNavigator2,
                f->DBImage3,
                f->Edit2,
                f->Button2,
                f->MenuItem1,
                f->MenuItem2,
                f->PopupMenu2,
                "Читатели",
                "Код_читателя",
                1,
                "Номер_билета"};
    }

    // The user selects a tab, as by a click on it.
    void select(const Tab &t) { form->PageControl1->tabBar()->setCurrentIndex(t.index); }

    void press(const Tab &t, ui::NavigateButton b) { QTest::mouseClick(t.navigator->button(b), Qt::LeftButton); }

    // Types `text` into the grid's cell of `field` on the current row, as the user does.
    void type(const Tab &t, const QString &field, const QString &text) {
        const QModelIndex cell = t.grid->model()->index(t.grid->dataSet()->currentIndex(), t.grid->columnOf(field));
        t.grid->setCurrentIndex(cell);
        t.grid->edit(cell);
        auto *editor = qobject_cast<QLineEdit *>(t.grid->indexWidget(cell));
        QVERIFY2(editor, qPrintable("no cell editor for " + field));
        editor->selectAll();
        if (text.isEmpty())
            QTest::keyClick(editor, Qt::Key_Delete);
        else
            typeText(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }

    void accept(const Tab &t) { QTest::mouseClick(t.accept, Qt::LeftButton); }

    // The texts a grid shows in one of its columns, top to bottom.
    static QStringList column(ui::DBGrid *grid, const QString &field) {
        QStringList values;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            values << grid->cellText(r, grid->columnOf(field));
        return values;
    }

    // Everything the accounts are stored in, for "nothing changed" checks.
    QList<QVariantList> everything() {
        QList<QVariantList> all;
        for (const QString table : {"Библиотекари", "Читатели", "Пароли"})
            all += db.rows("select '" + table + "', * from " + table + " order by 2");
        return all;
    }

    QString passwordOf(const Tab &t, int person) {
        return db.scalar("select Пароль from Пароли where " + t.key + "=?", {person}).toString();
    }
};

} // namespace admin_tests
