#pragma once
// The scripted stand-in of ui::Dialogs for tests (header only; tests link Qt Test).
// It records every box shown with its text and answers as planned. A box that was not
// planned fails the running test (QTest::qFail) and gets a negative answer (No,
// cancelled); so does a planned text that differs from the one shown.
//
//   ui::ScriptedDialogs dialogs;                        // installs itself, restores on destruction
//   dialogs.planQuestion(true, "Вы уверены что хотите выйти из программы? ");
//   dialogs.planInformation("Книги данного издания сейчас есть в наличии!");
//   dialogs.planError();                                // any error text
//   dialogs.planOpenPicture(path);                      // or std::nullopt: cancelled
//   dialogs.planOpenDatabase(path); dialogs.planSaveDatabase(path); // the same
//   ... drive the window ...
//   QVERIFY(dialogs.done());                            // every plan used, nothing unexpected
//   QCOMPARE(dialogs.texts(), QStringList{...});        // everything shown, in order
//
// setLenient(true) lets information and error boxes through without a plan (recorded).

#include "ui/dialogs.h"

#include <QList>
#include <QStringList>
#include <QTest>

#include <deque>
#include <functional>

namespace ui {

class ScriptedDialogs : public Dialogs {
public:
    enum class Kind {
        Information,
        Question,
        Error,
        OpenPicture,
        SavePicture,
        OpenDatabase,
        SaveDatabase,
        SaveSpreadsheet
    };
    struct Shown {
        Kind kind;
        QString text; // message text; for file dialogs the answer given (empty: cancelled)
    };

    ScriptedDialogs() { previous_ = Dialogs::install(this); }
    ~ScriptedDialogs() override { Dialogs::install(previous_ == this ? nullptr : previous_); }
    ScriptedDialogs(const ScriptedDialogs &) = delete;
    ScriptedDialogs &operator=(const ScriptedDialogs &) = delete;

    // Plans, consumed in order. An empty expected text matches any text.
    void planInformation(const QString &text = {}) { plans_.push_back({Kind::Information, text, false, {}}); }
    void planQuestion(bool yes, const QString &text = {}) { plans_.push_back({Kind::Question, text, yes, {}}); }
    void planError(const QString &text = {}) { plans_.push_back({Kind::Error, text, false, {}}); }
    void planOpenPicture(std::optional<QString> file) { plans_.push_back({Kind::OpenPicture, {}, false, file}); }
    void planSavePicture(std::optional<QString> file) { plans_.push_back({Kind::SavePicture, {}, false, file}); }
    void planOpenDatabase(std::optional<QString> file) { plans_.push_back({Kind::OpenDatabase, {}, false, file}); }
    void planSaveDatabase(std::optional<QString> file) { plans_.push_back({Kind::SaveDatabase, {}, false, file}); }
    void planSaveSpreadsheet(std::optional<QString> file) {
        plans_.push_back({Kind::SaveSpreadsheet, {}, false, file});
    }

    void setLenient(bool on) { lenient_ = on; }
    // Replaces the reaction to an unplanned box (default: QTest::qFail with the text).
    void setOnUnexpected(std::function<void(const QString &)> f) { onUnexpected_ = std::move(f); }

    // What was shown.
    const QList<Shown> &shown() const { return shown_; }
    QStringList texts() const {
        QStringList t;
        for (const auto &s : shown_)
            if (!isFileDialog(s.kind))
                t << s.text;
        return t;
    }
    QStringList texts(Kind kind) const {
        QStringList t;
        for (const auto &s : shown_)
            if (s.kind == kind)
                t << s.text;
        return t;
    }
    QStringList errors() const { return texts(Kind::Error); }
    int count() const { return int(shown_.size()); }
    void clearShown() { shown_.clear(); }
    // Forgets plans, records and unexpected boxes.
    void reset() {
        plans_.clear();
        shown_.clear();
        unexpected_.clear();
    }

    // Plans not yet used and boxes that were not expected.
    int pending() const { return int(plans_.size()); }
    const QStringList &unexpected() const { return unexpected_; }
    bool done() const { return plans_.empty() && unexpected_.isEmpty(); }

    // Dialogs.
    void information(const QString &text) override { take(Kind::Information, text); }
    bool question(const QString &text) override {
        const Plan *p = take(Kind::Question, text);
        return p && p->yes;
    }
    void error(const QString &text) override { take(Kind::Error, text); }
    std::optional<QString> openPicture() override { return file(Kind::OpenPicture); }
    std::optional<QString> savePicture() override { return file(Kind::SavePicture); }
    std::optional<QString> openDatabase() override { return file(Kind::OpenDatabase); }
    std::optional<QString> saveDatabase(const QString &, const QString &) override { return file(Kind::SaveDatabase); }
    std::optional<QString> saveSpreadsheet(const QString &) override { return file(Kind::SaveSpreadsheet); }

    static bool isFileDialog(Kind k) { return k != Kind::Information && k != Kind::Question && k != Kind::Error; }

    static QString kindName(Kind k) {
        switch (k) {
        case Kind::Information:
            return "information";
        case Kind::Question:
            return "question";
        case Kind::Error:
            return "error";
        case Kind::OpenPicture:
            return "open picture";
        case Kind::SavePicture:
            return "save picture";
        case Kind::OpenDatabase:
            return "open database";
        case Kind::SaveDatabase:
            return "save database";
        case Kind::SaveSpreadsheet:
            return "save spreadsheet";
        }
        return {};
    }

private:
    struct Plan {
        Kind kind;
        QString text;
        bool yes;
        std::optional<QString> file;
    };

    const Plan *take(Kind kind, const QString &text) {
        if (!isFileDialog(kind))
            shown_.push_back({kind, text});
        if (!plans_.empty() && plans_.front().kind == kind &&
            (plans_.front().text.isEmpty() || plans_.front().text == text)) {
            last_ = plans_.front();
            plans_.pop_front();
            return &last_;
        }
        if (lenient_ && (kind == Kind::Information || kind == Kind::Error))
            return nullptr;
        QString why = QStringLiteral("unexpected %1 box: \"%2\"").arg(kindName(kind), text);
        if (!plans_.empty())
            why += QStringLiteral(" (planned: %1 \"%2\")").arg(kindName(plans_.front().kind), plans_.front().text);
        unexpected_ << why;
        if (onUnexpected_)
            onUnexpected_(why);
        else
            QTest::qFail(why.toUtf8().constData(), __FILE__, __LINE__);
        return nullptr;
    }
    std::optional<QString> file(Kind kind) {
        const Plan *p = take(kind, {});
        std::optional<QString> answer = p ? p->file : std::nullopt;
        shown_.push_back({kind, answer.value_or(QString())});
        return answer;
    }

    Dialogs *previous_ = nullptr;
    std::deque<Plan> plans_;
    Plan last_{};
    QList<Shown> shown_;
    QStringList unexpected_;
    bool lenient_ = false;
    std::function<void(const QString &)> onUnexpected_;
};

} // namespace ui
