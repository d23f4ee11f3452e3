// A library on a primary with a synchronous hot standby made by `pg_basebackup -R`: desks
// issue orders through a connection string naming both, the primary stops as in a power cut
// and the standby is promoted. And a unit whose COMMIT reached the server while its answer
// was lost on the way back.

#include "support/commit_cutter.h"
#include "support/database.h"
#include "support/pg_cluster.h"
#include "support/registry.h"
#include "support/tool_run.h"

#include "app/forms.h"
#include "app/session.h"
#include "data/pg_connection.h"
#include "data/pg_database.h"
#include "desk/Unit4.h"
#include "desk/circulation.h"
#include "ui/clock.h"
#include "ui/scripted_dialogs.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace testing_support;

namespace {

const QString kDone = "Заказ успешно обработан!";
const QString kQuestion = "Вы не ввели количество дней, на которые выдать переплет.\\n Ввести количество дней?";

// The librarian window over `connection`, a librarian logged in, reader `card` picked.
struct Window {
    ui::ScriptedDialogs dialogs;
    std::unique_ptr<TForm4> form;
    Window(data::Connection &connection, int librarian, const QString &card) {
        app::session() = TUserSession{"Библиотекарь", librarian, "Смирнова Ольга Петровна"};
        form = std::make_unique<TForm4>(connection);
        app::forms().Form4 = form.get();
        app::forms().setForm(4, form.get());
        form->FormActivate();
        const int i = form->ComboBox2->findText(card);
        if (i < 0)
            throw std::runtime_error("no card " + card.toStdString());
        form->ComboBox2->setCurrentIndex(i);
        emit form->ComboBox2->activated(i);
    }
    ~Window() {
        app::forms().Form4 = nullptr;
        app::forms().setForm(4, nullptr);
        form.reset();
        app::session() = TUserSession{};
    }
};

// Readers 1…readers (cards "1"…), each with a publication of `copies` copies, `orders` bindings
// of it and an order of each for 14 days (days 0 where `undated` names the order's place).
void arrange(pg::Connection &c, int readers, int orders, int copies, const QList<int> &undated = {}) {
    c.exec("insert into Библиотекари (Фамилия, Имя, Отчество) values ('Смирнова', 'Ольга', 'Петровна')");
    for (int r = 1; r <= readers; ++r) {
        const QString reader =
            c.scalar("insert into Читатели (Номер_билета, Фамилия, Имя) values ($1, 'Петров', 'Иван') "
                     "returning Код_читателя",
                     {QString::number(r)})
                .toString();
        const QString publication = c.scalar("insert into Издание (Количество_общее, Количество_наличия) values ($1, "
                                             "$1) returning Код_издания",
                                             {copies})
                                        .toString();
        for (int o = 1; o <= orders; ++o) {
            const QString binding = c.scalar("insert into Переплеты (Номер_переплета, Код_издания, Наличие) values "
                                             "($1, $2, true) returning Код_номера_переплета",
                                             {QString("П-%1-%2").arg(r).arg(o), publication})
                                        .toString();
            c.query("insert into Заказы_книг (Код_читателя, Код_номера_переплета, Выдать_ли, На_количество_дней, "
                    "Новый_заказ) values ($1, $2, false, $3, true)",
                    {reader, binding, undated.contains(o) ? 0 : 14});
        }
    }
}

int count(pg::Connection &c, const QString &sql) { return c.scalar(sql).toInt(); }

// What no unit may leave behind: a loan without its order marked, an order marked without
// its loan, a binding out with no loan or two loans of it, a count in stock off its loans.
QStringList halfDone(pg::Connection &c) {
    QStringList found;
    const QStringList checks{
        "select count(*) from Заказы_книг з where Выдать_ли and not Новый_заказ and not exists (select 1 from Выдача "
        "в where в.Код_номера_переплета = з.Код_номера_переплета)",
        "select count(*) from Заказы_книг з where Новый_заказ and exists (select 1 from Выдача в where "
        "в.Код_номера_переплета = з.Код_номера_переплета)",
        "select count(*) from Переплеты п where not Наличие and not exists (select 1 from Выдача в where "
        "в.Код_номера_переплета = п.Код_номера_переплета)",
        "select count(*) from (select Код_номера_переплета from Выдача group by 1 having count(*) > 1) twice",
        "select count(*) from Издание и where Количество_наличия <> Количество_общее - (select count(*) from Выдача "
        "в join Переплеты п using (Код_номера_переплета) where п.Код_издания = и.Код_издания)"};
    for (const QString &check : checks)
        if (count(c, check) != 0)
            found << check;
    if (!found.isEmpty()) // the loans of a binding out twice, as loan:reader:binding
        found << c.scalar("select string_agg(Код_выдачи || ':' || Код_читателя || ':' || Код_номера_переплета, ' ') "
                          "from Выдача where Код_номера_переплета in (select Код_номера_переплета from Выдача "
                          "group by 1 having count(*) > 1)")
                     .toString();
    return found;
}

} // namespace

class TestServerFailover : public QObject {
    Q_OBJECT
private slots:
    // The COMMIT of one order's unit reaches the server and its answer is lost: the box says
    // that the link broke as that order was being stored, what the data then showed, and the
    // count, exact; the lists show what is stored, and the next press goes on.
    void lostCommitAnswer_data() {
        QTest::addColumn<QList<int>>("undated"); // orders asked about (No: declined)
        QTest::addColumn<int>("cut");            // the order whose answer is lost
        QTest::addColumn<bool>("serverAway");    // no session to be had for a while after the cut
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("stored"); // orders no longer new after the first press
        const QString lost = "Связь с сервером базы данных прервалась в тот момент, когда сохранялся заказ на "
                             "переплет № П-1-%1. ";
        QTest::newRow("the third of five issued")
            << QList<int>{} << 3 << false
            << lost.arg(3) +
                   "После нового подключения проверено: он сохранён. Обработано заказов: 3 из 5, они сохранены; "
                   "остальные заказы не обработаны и остаются новыми."
            << 3;
        QTest::newRow("the first, declined")
            << QList<int>{1} << 1 << false
            << lost.arg(1) +
                   "После нового подключения проверено: он сохранён. Обработано заказов: 1 из 5, они сохранены; "
                   "остальные заказы не обработаны и остаются новыми."
            << 1;
        QTest::newRow("the second, the server away")
            << QList<int>{} << 2 << true
            << lost.arg(2) +
                   "Сохранился ли он, узнать не удалось: сервер пока недоступен. Обработано заказов: 1 из 5, они "
                   "сохранены; заказ на переплет № П-1-2 мог сохраниться: если после нового подключения его нет "
                   "среди новых заказов читателя, он обработан. Остальные заказы не обработаны и остаются новыми. "
                   "Следующее действие снова подключится к серверу."
            << 2;
    }
    void lostCommitAnswer() {
        QFETCH(QList<int>, undated);
        QFETCH(int, cut);
        QFETCH(bool, serverAway);
        QFETCH(QString, box);
        QFETCH(int, stored);
        TempDatabase lib(true);
        arrange(lib.connection.server(), 1, 5, 5, undated);
        CommitCutter cutter(TempDatabase::cluster().socketDir(), TempDatabase::cluster().port());
        data::Connection desk("desk");
        desk.open(QString(lib.location()).replace(TempDatabase::cluster().socketDir(), cutter.socketDir()));
        Window window(desk, 1, "1");
        for (int i = 0; i < undated.size(); ++i)
            window.dialogs.planQuestion(false, kQuestion);
        window.dialogs.planError(box);
        cutter.cutWritingCommit(cut, serverAway);
        window.form->Button1->click();
        QVERIFY(window.dialogs.done());
        QCOMPARE(cutter.cuts(), 1);
        pg::Connection &c = lib.connection.server();
        QCOMPARE(count(c, "select count(*) from Заказы_книг where not Новый_заказ"), stored);
        QVERIFY2(halfDone(c).isEmpty(), qPrintable(halfDone(c).join("\n")));
        if (!serverAway) // the list shows the orders still new
            QCOMPARE(window.form->ADOQuery5->recordCount(), 5 - stored);

        cutter.admit();
        window.dialogs.reset();
        window.dialogs.planInformation(kDone);
        window.form->Button1->click();
        QVERIFY(window.dialogs.done());
        QCOMPARE(count(c, "select count(*) from Заказы_книг where Новый_заказ"), 0);
        QCOMPARE(count(c, "select count(*) from Выдача"), 5 - int(undated.size()));
        QVERIFY2(halfDone(c).isEmpty(), qPrintable(halfDone(c).join("\n")));
    }
};

LIBRARY_TEST(TestServerFailover)
#include "test_server_failover.moc"
