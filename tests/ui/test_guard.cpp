// The handler guard, the scripted dialogs and the clock.

#include "data/errors.h"
#include "support/registry.h"
#include "ui/clock.h"
#include "ui/dialogs.h"
#include "ui/guard.h"
#include "ui/scripted_dialogs.h"

#include <QPushButton>
#include <QTest>

#include <stdexcept>

// Checks that an exception leaving a guarded handler becomes one error box, that dialogs can be
// answered from a prepared plan, and that the clock can be pinned to an instant. A ScriptedDialogs
// local takes over ui::Dialogs::instance() for its lifetime, so it has to exist before the action
// that opens a box. Answers are planned first, the action then uses them up, and done() finally
// shows whether any were left over. FixedClock replaces ui::Clock::instance() in the same scoped
// way.
class TestGuard : public QObject {
    Q_OBJECT

    struct Receiver : QObject {
        int calls = 0;
        // Starts at -1 so that "never called" differs from 0, which counted() stores for an
        // unchecked button.
        int withArgument = -1;
        // Throws on the first call only. The count goes up before the throw, so the second click
        // finds 2 and returns normally.
        void throwing() {
            ++calls;
            if (calls == 1)
                throw data::DatabaseError("Запись не может быть удалена.", 787);
        }
        void counted(bool checked) { withArgument = checked ? 1 : 0; }
    };

private slots:
    void throwingHandlerIsShownOnceAndNextEventRuns() {
        ui::ScriptedDialogs dialogs;
        dialogs.planError("Запись не может быть удалена.");
        QPushButton button("Кнопка");
        Receiver r;
        int after = 0;
        ui::connectGuarded(&button, &QPushButton::clicked, &r, &Receiver::throwing);
        // Connected second, so it runs after the throwing handler. If the exception got past the
        // guard into the signal emission, this lambda would not run and after would stay 0.
        ui::connectGuarded(&button, &QPushButton::clicked, &r, [&] { ++after; });

        button.click(); // first handler throws: shown, the second handler still gets the event
        QCOMPARE(dialogs.errors(), QStringList{"Запись не может быть удалена."});
        QCOMPARE(after, 1);

        button.click(); // next event handled normally, nothing shown
        QCOMPARE(r.calls, 2);
        QCOMPARE(after, 2);
        QCOMPARE(dialogs.count(), 1);
        QVERIFY(dialogs.done());
    }

    void handlerStopsAtTheFailingStep() {
        ui::ScriptedDialogs dialogs;
        // Planned without a text, so the box may say anything; the exact wording is checked
        // afterwards through errors().
        dialogs.planError();
        QStringList steps;
        const bool ok = ui::guarded([&] {
            steps << "one";
            throw std::runtime_error("Сбой на втором шаге");
            steps << "two";
        });
        QVERIFY(!ok);
        QCOMPARE(steps, QStringList{"one"});
        QCOMPARE(dialogs.errors(), QStringList{"Сбой на втором шаге"});
    }

    void handlerArguments() {
        ui::ScriptedDialogs dialogs;
        QPushButton button("К");
        // A checkable button toggles on each click and passes its new state: true first (stored as
        // 1), then false (stored as 0).
        button.setCheckable(true);
        Receiver r;
        ui::connectGuarded(&button, &QPushButton::clicked, &r, &Receiver::counted);
        button.click();
        QCOMPARE(r.withArgument, 1);
        button.click();
        QCOMPARE(r.withArgument, 0);
        QVERIFY(dialogs.done());
    }

    void errorTexts() {
        QCOMPARE(ui::errorText(data::ValueError("Поле «Срок»: не число.")), QString("Поле «Срок»: не число."));
        QCOMPARE(ui::errorText(std::runtime_error("просто текст")), QString("просто текст"));
        QVERIFY(!ui::errorText(std::exception_ptr()).isEmpty());
        try {
            // An int has no what() to take a text from, yet the user must still be told something.
            // The empty exception_ptr above is the other case without a message.
            throw 42;
        } catch (...) {
            QVERIFY(!ui::errorText(std::current_exception()).isEmpty());
        }
    }

    void scriptedAnswersInOrderAndRecordsTexts() {
        ui::ScriptedDialogs dialogs;
        QCOMPARE(&ui::Dialogs::instance(), static_cast<ui::Dialogs *>(&dialogs));
        dialogs.planQuestion(false, "Выйти?");
        dialogs.planQuestion(true);
        dialogs.planInformation("Готово");
        dialogs.planOpenPicture(QString("/tmp/a.bmp"));
        dialogs.planSavePicture(std::nullopt);
        QCOMPARE(ui::Dialogs::instance().question("Выйти?"), false);
        QCOMPARE(ui::Dialogs::instance().question("Точно?"), true);
        ui::Dialogs::instance().information("Готово");
        ui::PictureDialog open(ui::PictureDialog::Kind::Open, "OpenPictureDialog1");
        ui::PictureDialog save(ui::PictureDialog::Kind::Save, "SavePictureDialog1");
        QVERIFY(open.Execute());
        QCOMPARE(open.FileName(), QString("/tmp/a.bmp"));
        QVERIFY(!save.Execute());
        // Five answers were planned but three texts are recorded: the picture dialogs use up their
        // plans without adding a text.
        QCOMPARE(dialogs.texts(), (QStringList{"Выйти?", "Точно?", "Готово"}));
        QVERIFY(dialogs.done());
    }

    void unexpectedBoxIsReportedAndAnsweredNo() {
        ui::ScriptedDialogs dialogs;
        QStringList reported;
        dialogs.setOnUnexpected([&](const QString &why) { reported << why; });
        dialogs.planInformation("Ожидаемое");
        // The next plan is for an information box, so the question is reported, gets false, and
        // leaves the plan in place. The information box after it has the right kind but the wrong
        // text and does not use the plan up either, hence two reports and one pending entry.
        QCOMPARE(ui::Dialogs::instance().question("Неожиданный вопрос"), false); // plan is for another kind
        ui::Dialogs::instance().information("Другой текст");                     // text differs
        QCOMPARE(reported.size(), 2);
        QVERIFY(reported[0].contains("Неожиданный вопрос"));
        QVERIFY(!dialogs.done());
        QCOMPARE(dialogs.pending(), 1);
    }

    void lenientLetsMessagesThrough() {
        ui::ScriptedDialogs dialogs;
        dialogs.setLenient(true);
        ui::Dialogs::instance().error("ошибка");
        ui::Dialogs::instance().information("сообщение");
        QVERIFY(dialogs.done());
        QCOMPARE(dialogs.texts(), (QStringList{"ошибка", "сообщение"}));
    }

    void scriptedRestoresPrevious() {
        ui::Dialogs *widgets = &ui::Dialogs::instance();
        {
            ui::ScriptedDialogs outer;
            {
                ui::ScriptedDialogs inner;
                QCOMPARE(&ui::Dialogs::instance(), static_cast<ui::Dialogs *>(&inner));
            }
            QCOMPARE(&ui::Dialogs::instance(), static_cast<ui::Dialogs *>(&outer));
        }
        // Scopes nest: destroying inner brings back outer, and destroying outer brings back
        // whatever was installed before the test.
        QCOMPARE(&ui::Dialogs::instance(), widgets);
    }

    void clockFormatsAndFixedClock() {
        QCOMPARE(ui::Clock::shortDate(QDate(2026, 1, 9)), QString("09.01.2026"));
        QCOMPARE(ui::Clock::longTime(QTime(7, 5, 3)), QString("07:05:03"));
        const QDateTime before = QDateTime::currentDateTime();
        {
            ui::FixedClock fixed(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 58)));
            QCOMPARE(ui::Clock::instance().todayText(), QString("31.12.2025"));
            QCOMPARE(ui::Clock::instance().timeText(), QString("23:59:58"));
            fixed.set(QDateTime(QDate(2026, 2, 1), QTime(0, 0, 1)));
            QCOMPARE(ui::Clock::instance().today(), QDate(2026, 2, 1));
        }
        // Were the fixed clock still installed, now() would return 1 February 2026, which is
        // earlier than before on any machine whose date is past that day.
        QVERIFY(ui::Clock::instance().now() >= before); // the system clock is back
    }
};

LIBRARY_TEST(TestGuard)
#include "test_guard.moc"
