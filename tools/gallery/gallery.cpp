// A look at every control of src/ui over a small demo database, for people (not installed):
//   xvfb-run -a build/tools/gallery/library-gallery            # interactive, on a display
//   library-gallery --screenshots DIR                           # one PNG per page, then exits

#include "data/connection.h"
#include "data/database_file.h"
#include "data/dataset.h"
#include "data/pictures.h"
#include "ui/application.h"
#include "ui/clock.h"
#include "ui/controls.h"
#include "ui/db_controls.h"
#include "ui/db_grid.h"
#include "ui/db_navigator.h"
#include "ui/dialogs.h"
#include "ui/form.h"
#include "ui/guard.h"
#include "ui/picture_menu.h"

#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QLinearGradient>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// Makes a 120 by 160 picture of white initials on a vertical gradient and returns it through
// encodeBitmap. fill calls it only for readers that have a valid colour.
QByteArray demoPhoto(QColor top, QColor bottom, const QString &initials) {
    QImage img(120, 160, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, 160);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(img.rect(), g);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(40);
    f.setBold(true);
    p.setFont(f);
    p.drawText(img.rect(), Qt::AlignCenter, initials);
    p.end();
    return data::pictures::encodeBitmap(img);
}

// Writes eight cities, three readers, six bindings and six orders through one query object,
// prepared anew for each row. The orders refer to readers and bindings by the numbers 1 to 3 and 1
// to 6, so the tables must be empty and number their rows from 1 in insertion order; main calls
// this straight after creating the file.
void fill(data::Connection &c) {
    QSqlQuery q(c.database());
    const char *cities[] = {"Москва", "Санкт-Петербург", "Новгород", "Тверь", "Казань", "Самара", "Томск", "Пермь"};
    for (const char *city : cities) {
        q.prepare("insert into Города (Город) values (?)");
        q.addBindValue(QString::fromUtf8(city));
        q.exec();
    }
    // The last reader has an empty address and two default-made colours, which are invalid, so the
    // pages also show a record without an address or a photo.
    struct Reader {
        const char *card, *surname, *name, *address;
        QColor a, b;
    } readers[] = {{"12", "Иванова", "Анна", "ул. Садовая, 5", QColor(40, 90, 160), QColor(10, 30, 60)},
                   {"9", "Петров", "Олег", "пр. Мира, 17", QColor(160, 60, 40), QColor(60, 20, 10)},
                   {"100", "Сидоров", "Илья", "", QColor(), QColor()}};
    for (const Reader &r : readers) {
        q.prepare(
            "insert into Читатели (Номер_билета, Фамилия, Имя, Адрес, Телефон_дом, Фотография) values (?,?,?,?,?,?)");
        q.addBindValue(QString::fromUtf8(r.card));
        q.addBindValue(QString::fromUtf8(r.surname));
        q.addBindValue(QString::fromUtf8(r.name));
        q.addBindValue(QString::fromUtf8(r.address));
        q.addBindValue(2345678);
        // Decoding comes before left(1), because a Cyrillic letter takes two bytes in UTF-8.
        // Иванова Анна gives ИА.
        const QString initials = QString::fromUtf8(r.surname).left(1) + QString::fromUtf8(r.name).left(1);
        // Without a colour the value bound is a null that still has the byte array type, so the
        // photo is NULL and not an empty picture.
        q.addBindValue(r.a.isValid() ? QVariant(demoPhoto(r.a, r.b, initials))
                                     : QVariant(QMetaType(QMetaType::QByteArray)));
        q.exec();
    }
    for (int i = 1; i <= 6; ++i) {
        q.prepare("insert into Переплеты (Номер_переплета, Наличие) values (?, ?)");
        q.addBindValue(QString("П-%1").arg(i, 3, 10, QChar('0')));
        // Bindings 3 and 6 are marked as absent, the other four as in stock.
        q.addBindValue(i % 3 != 0 ? 1 : 0);
        q.exec();
        q.prepare(
            "insert into Заказы_книг (Код_читателя, Код_номера_переплета, Выдать_ли, На_количество_дней, Новый_заказ)"
            " values (?, ?, ?, ?, 1)");
        // Gives each reader two orders: i = 1 to 6 goes to readers 2, 3, 1, 2, 3, 1. Odd orders
        // are marked for lending for 14 days, even ones are unmarked with 0 days.
        q.addBindValue(1 + i % 3);
        q.addBindValue(i);
        q.addBindValue(i % 2);
        q.addBindValue(i % 2 ? 14 : 0);
        q.exec();
    }
}

// The gallery window: a tab control with five pages above a banner and a status bar. The
// constructor builds the pages and ties each data control to a data source and its query, but
// leaves the queries closed; FormActivate opens them. Handlers reach the controls through the
// members, and main turns the pages through PageControl1.
class TFormGallery : public ui::Form {
public:
    explicit TFormGallery(data::Connection &c) : ui::Form("FormGallery"), conn(c) {
        setCaption("Образцы элементов управления");
        setClientSize(900, 620);
        ui::addMenuItem(mainMenu(), "N1", "Выйти");
        // The handler goes to the first action of the main menu, so an item put before N1 would
        // take it over.
        connect(mainMenu()->actions().first(), &QAction::triggered, this, [this] { Close(); });

        auto *column = new QVBoxLayout(client());
        column->setContentsMargins(0, 0, 0, 0);
        PageControl1 = new ui::PageControl("PageControl1", client());
        column->addWidget(PageControl1, 1);

        // Orders: editable grid, check boxes, red titles, all ten navigator buttons.
        ADOQuery1 = new data::Query(conn, "ADOQuery1", this);
        ADOQuery1->setSql("select * from Заказы_книг order by Код_заказа;");
        // The pages with data follow one pattern: a query with its SQL, a data source over it, and
        // controls that are given only the data source. The grid and the navigator of a page share
        // one, so they work on the same data set.
        DataSource1 = new data::DataSource("DataSource1", this);
        DataSource1->setDataSet(ADOQuery1);
        {
            QWidget *page = PageControl1->addPage("TabSheet1", "Таблица");
            auto *box = new QVBoxLayout(page);
            DBGrid1 = new ui::DBGrid("DBGrid1", page);
            DBGrid1->setDataSource(DataSource1);
            DBGrid1->addColumn("Код_заказа", "Код", 50).readOnly = true;
            DBGrid1->addColumn("Код_номера_переплета", "№ перепл.").readOnly = true;
            DBGrid1->addColumn("Выдать_ли").titleColor = Qt::red;
            DBGrid1->addColumn("На_количество_дней", "Кол_дней", 66).titleColor = Qt::red;
            DBGrid1->addColumn("Новый_заказ");
            box->addWidget(DBGrid1, 1);
            DBNavigator1 = new ui::DBNavigator("DBNavigator1", page);
            DBNavigator1->setDataSource(DataSource1);
            box->addWidget(DBNavigator1);
            Label1 = new QLabel("Нажмите кнопку навигатора", page);
            box->addWidget(Label1);
            ui::connectGuarded(DBNavigator1, &ui::DBNavigator::clicked, this, [this](ui::NavigateButton b) {
                Label1->setText("DBNavigator1Click: " + ui::navigateButtonName(b));
            });
        }

        // A reference list: bold maroon, bold titles.
        ADOQuery2 = new data::Query(conn, "ADOQuery2", this);
        ADOQuery2->setSql("select * from  Города  order by Код_города;");
        DataSource2 = new data::DataSource("DataSource2", this);
        DataSource2->setDataSet(ADOQuery2);
        {
            QWidget *page = PageControl1->addPage("TabSheet2", "Справочник");
            auto *box = new QVBoxLayout(page);
            DBGrid2 = new ui::DBGrid("DBGrid2", page);
            DBGrid2->setDataSource(DataSource2);
            DBGrid2->addColumn("Код_города").readOnly = true;
            DBGrid2->addColumn("Город", {}, 250);
            DBGrid2->setBoldMaroon(true);
            DBGrid2->setTitlesBold(true);
            box->addWidget(DBGrid2, 1);
            DBNavigator2 = new ui::DBNavigator("DBNavigator2", page);
            DBNavigator2->setDataSource(DataSource2);
            box->addWidget(DBNavigator2);
            auto *pick = ui::make<QPushButton>("Button1", page, "Выбрать");
            QFont f = pick->font();
            f.setBold(true);
            pick->setFont(f);
            box->addWidget(pick);
            // Reads the field when the button is pressed, so the message names the city of the
            // record that is current at that moment.
            ui::connectGuarded(pick, &QPushButton::clicked, this, [this] {
                ui::Dialogs::instance().information("Выбран город: " + ADOQuery2->fieldByName("Город").asString());
            });
        }

        // A profile: entries, memo, picture box with its popup menu.
        ADOQuery3 = new data::Query(conn, "ADOQuery3", this);
        ADOQuery3->setSql("select * from Читатели order by Номер_билета;");
        DataSource3 = new data::DataSource("DataSource3", this);
        DataSource3->setDataSet(ADOQuery3);
        {
            QWidget *page = PageControl1->addPage("TabSheet3", "Анкета");
            auto *row = new QHBoxLayout(page);
            auto *fields = new QFormLayout;
            const char *names[] = {"Номер_билета", "Фамилия", "Имя", "Телефон_дом"};
            int n = 1;
            for (const char *name : names) {
                auto *e = new ui::DBEdit(QString("DBEdit%1").arg(n++), page);
                e->setDataSource(DataSource3, QString::fromUtf8(name));
                // n is already raised here: the first pass names DBEdit1 and leaves n at 2, so the
                // card number is the read-only entry and the other three can be edited.
                if (n == 2)
                    e->setReadOnly(true);
                ui::setBoldMaroon(e);
                fields->addRow(QString::fromUtf8(name), e);
            }
            auto *memo = new ui::DBMemo("DBMemo1", page);
            memo->setDataSource(DataSource3, "Адрес");
            fields->addRow("Адрес", memo);
            auto *nav = new ui::DBNavigator("DBNavigator3", page);
            nav->setDataSource(DataSource3);
            fields->addRow(nav);
            row->addLayout(fields, 1);
            auto *group = new QGroupBox("Фотография (правая кнопка мыши)", page);
            auto *g = new QVBoxLayout(group);
            DBImage1 = new ui::DBImage("DBImage1", group);
            // Keeps the 3:4 shape of demoPhoto's 120 by 160 picture, at one and a half times its
            // size.
            DBImage1->setFixedSize(180, 240);
            DBImage1->setDataSource(DataSource3, "Фотография");
            g->addWidget(DBImage1);
            row->addWidget(group);
            OpenPictureDialog1 = new ui::PictureDialog(ui::PictureDialog::Kind::Open, "OpenPictureDialog1", this);
            SavePictureDialog1 = new ui::PictureDialog(ui::PictureDialog::Kind::Save, "SavePictureDialog1", this);
            // The two connections below look the items up by the names given here, so both places
            // must change together. N1 saves the picture, N2 loads one.
            PopupMenu1 = ui::makePictureMenu("PopupMenu1", "N1", "N2", DBImage1);
            ui::connectGuarded(PopupMenu1->item("N1"), &QAction::triggered, this,
                               [this] { ui::savePicture(*SavePictureDialog1, *DBImage1); });
            ui::connectGuarded(PopupMenu1->item("N2"), &QAction::triggered, this,
                               [this] { ui::loadPicture(*OpenPictureDialog1, *DBImage1); });
        }

        // Bindings: entry and yes/no check box.
        ADOQuery4 = new data::Query(conn, "ADOQuery4", this);
        ADOQuery4->setSql("select * from  Переплеты  order by Код_номера_переплета;");
        DataSource4 = new data::DataSource("DataSource4", this);
        DataSource4->setDataSet(ADOQuery4);
        {
            QWidget *page = PageControl1->addPage("TabSheet4", "Переплеты");
            auto *form = new QFormLayout(page);
            auto *key = new ui::DBEdit("DBEdit10", page);
            key->setDataSource(DataSource4, "Код_номера_переплета");
            // fill leaves this key to the database, so it is shown but cannot be typed over.
            key->setReadOnly(true);
            form->addRow("Код номера переплета", key);
            auto *number = new ui::DBEdit("DBEdit11", page);
            number->setDataSource(DataSource4, "Номер_переплета");
            form->addRow("Номер переплета", number);
            auto *stock = new ui::DBCheckBox("DBCheckBox1", "Есть в наличии", page);
            stock->setDataSource(DataSource4, "Наличие");
            form->addRow(stock);
            auto *nav = new ui::DBNavigator("DBNavigator4", page);
            nav->setDataSource(DataSource4);
            nav->setVisibleButtons(ui::DBNavigator::AllButPost);
            form->addRow(nav);
        }

        // Lists, options, masked entry, message boxes.
        {
            QWidget *page = PageControl1->addPage("TabSheet5", "Списки и сообщения");
            auto *form = new QFormLayout(page);
            ComboBox1 = new ui::ComboBox("ComboBox1", page);
            // These are the card numbers written by fill, repeated by hand: the list is bound to
            // no query, so a change there has to be made here too.
            for (const char *c : {"12", "9", "100"})
                ComboBox1->addItem(QString::fromUtf8(c));
            ui::setBoldMaroon(ComboBox1);
            form->addRow("Абонементский № читателя", ComboBox1);
            Label2 = new QLabel(page);
            form->addRow("События", Label2);
            // Click and Change together make the list pick-only. Click remembers the picked
            // number, and Change puts it back over whatever was typed: after picking 9, typing 95
            // returns the text to 9. Before the first pick the remembered text is empty, so typing
            // clears the entry. Both add to Label2, which shows the order of the events.
            ui::connectGuarded(ComboBox1, &ui::ComboBox::Click, this, [this] {
                LastCardNumber = ComboBox1->text();
                Label2->setText(Label2->text() + " Click(" + ComboBox1->text() + ")");
            });
            ui::connectGuarded(ComboBox1, &ui::ComboBox::Change, this, [this] {
                Label2->setText(Label2->text() + " Change");
                ComboBox1->setText(LastCardNumber); // a pick-only list
            });
            auto *r1 = new ui::RadioButton("RadioButton3", "Показать все выдаваемые книги", page);
            auto *r2 = new ui::RadioButton("RadioButton4", "Показать книги, которые еще не вернули ", page);
            r1->setChecked(true);
            form->addRow(r1);
            form->addRow(r2);
            auto *password = ui::make<QLineEdit>("Edit1", page);
            ui::setMasked(password);
            form->addRow("Пароль", password);
            auto *info = ui::make<QPushButton>("Button2", page, "Сообщение");
            auto *ask = ui::make<QPushButton>("Button3", page, "Вопрос");
            auto *fail = ui::make<QPushButton>("Button4", page, "Ошибка в обработчике");
            form->addRow(info);
            form->addRow(ask);
            form->addRow(fail);
            ui::connectGuarded(info, &QPushButton::clicked, this, [] {
                ui::Dialogs::instance().information("Книги данного издания сейчас есть в наличии!");
            });
            ui::connectGuarded(ask, &QPushButton::clicked, this, [this] {
                // The answer replaces the event log that the combo box has built up in Label2.
                const bool yes = ui::Dialogs::instance().question("Вы уверены что хотите выйти из программы? ");
                Label2->setText(yes ? "Ответ: Да" : "Ответ: Нет");
            });
            // The guarded connection has to catch this exception, since Qt does not support
            // exceptions passing through its event loop.
            ui::connectGuarded(fail, &QPushButton::clicked, this, [this] {
                ADOQuery1->fieldByName("Нет_такого_поля"); // fails: the error display shows it
            });
        }

        column->addWidget(ui::makeBanner("Banner", client(), 20));
        StatusBar1 = new ui::StatusBar("StatusBar1", client());
        // The even panels hold fixed captions; panels 3, 5 and 7 are filled in later with the
        // activation count, the date and the time. Handlers use these numbers, so a panel put in
        // between would shift them. Both arrays must have as many entries as the loop counts.
        const int widths[] = {120, 120, 140, 300, 60, 70, 60, 50};
        const char *texts[] = {"Роль пользователя", "Образцы", "ФИО", "", "Сегодня", "", "Сейчас", ""};
        for (int i = 0; i < 8; ++i)
            StatusBar1->addPanel(widths[i], QString::fromUtf8(texts[i]));
        column->addWidget(StatusBar1);
        Timer1 = new ui::Timer("Timer1", 1000, true, this);
        ui::connectGuarded(Timer1, &QTimer::timeout, this,
                           [this] { StatusBar1->setPanelText(7, ui::Clock::instance().timeText()); });
    }

    // Refreshes the status bar and opens the queries that are not open yet, by which time the
    // constructor has bound all the controls. On a later activation the open queries are passed
    // over and not run again.
    void FormActivate() override {
        ++activations;
        StatusBar1->setPanelText(3, QString("активаций: %1").arg(activations));
        StatusBar1->setPanelText(5, ui::Clock::instance().todayText());
        StatusBar1->setPanelText(7, ui::Clock::instance().timeText());
        for (data::Query *q : {ADOQuery1, ADOQuery2, ADOQuery3, ADOQuery4})
            if (!q->active())
                q->open();
    }

    // Held by reference: the connection must outlive the form, so main declares it first.
    data::Connection &conn;
    int activations = 0;
    QString LastCardNumber;
    ui::PageControl *PageControl1;
    data::Query *ADOQuery1, *ADOQuery2, *ADOQuery3, *ADOQuery4;
    data::DataSource *DataSource1, *DataSource2, *DataSource3, *DataSource4;
    ui::DBGrid *DBGrid1, *DBGrid2;
    ui::DBNavigator *DBNavigator1, *DBNavigator2;
    ui::DBImage *DBImage1;
    ui::PictureDialog *OpenPictureDialog1, *SavePictureDialog1;
    ui::PopupMenu *PopupMenu1;
    ui::ComboBox *ComboBox1;
    QLabel *Label1, *Label2;
    ui::StatusBar *StatusBar1;
    ui::Timer *Timer1;
};

} // namespace

// Builds a fresh database in a temporary folder, fills it and shows the form over it, then either
// runs until the window is closed or saves a picture of each page and quits. A data::Error raised
// before the form exists is printed and gives exit code 1.
int main(int argc, char **argv) {
    ui::Application app(argc, argv);
    app.setApplicationDisplayName("Библиотека");
    ui::installRussianTranslation();
    const QStringList args = app.arguments();
    // Position 0 is the program's own name, so a real match is above 0, and -1 means the option is
    // absent. Without a folder after the option shotDir stays empty and the gallery runs
    // interactively.
    const int shots = args.indexOf("--screenshots");
    const QString shotDir = shots > 0 && shots + 1 < args.size() ? args.at(shots + 1) : QString();

    // Locals are destroyed in reverse order, so the form goes first, then the connection, and the
    // folder with the database file last.
    QTemporaryDir dir;
    const QString file = dir.filePath(data::Connection::defaultFileName());
    data::Connection connection;
    try {
        data::createDatabaseFile(file);
        connection.open(file);
        fill(connection);
    } catch (const data::Error &e) {
        std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
        return 1;
    }

    TFormGallery form(connection);
    form.Show();
    if (shotDir.isEmpty()) {
        QObject::connect(&form, &QObject::destroyed, &app, &QApplication::quit);
        QTimer watch;
        // The form lives on the stack and outlasts its closing, merely hidden, so the loop is
        // ended by looking every 200 ms whether it is still visible.
        QObject::connect(&watch, &QTimer::timeout, &app, [&] {
            if (!form.isVisible())
                app.quit();
        });
        watch.start(200);
        return app.exec();
    }
    QDir().mkpath(shotDir);
    int page = 0;
    // One step of the tour: choose a tab, let the event loop run for 300 ms so that the page can
    // be laid out and painted, save it, then start the next step or quit. The lambda uses main's
    // locals by reference, which holds because they live until app.exec() below has returned. Page
    // 0 becomes gallery-1.png.
    auto shoot = std::make_shared<std::function<void()>>();
    *shoot = [&, shoot] {
        form.PageControl1->setTabIndex(page);
        QTimer::singleShot(300, &app, [&, shoot] {
            form.grab().save(QString("%1/gallery-%2.png").arg(shotDir).arg(page + 1));
            if (++page < form.PageControl1->count())
                (*shoot)();
            else
                app.quit();
        });
    };
    QTimer::singleShot(300, &app, [shoot] { (*shoot)(); });
    return app.exec();
}
