#pragma once
// Shared pieces of the ui tests: a fresh database with scripted dialogs installed.

#include "data/dataset.h"
#include "support/database.h"
#include "ui/clock.h"
#include "ui/scripted_dialogs.h"

#include <QApplication>
#include <QTest>

#include <memory>

namespace ui_tests {

// A database, scripted dialogs and a fixed clock for one test case.
struct Bench {
    testing_support::TempDatabase db;
    ui::ScriptedDialogs dialogs;
    ui::FixedClock clock{QDateTime(QDate(2026, 3, 5), QTime(9, 7, 3))};

    // A query over `sql`, opened, owned by the bench.
    data::Query &query(const QString &sql, const QString &name = "ADOQuery1") {
        queries.push_back(std::make_unique<data::Query>(db.connection, name));
        data::Query &q = *queries.back();
        q.setSql(sql);
        q.open();
        return q;
    }
    data::DataSource &source(data::Dataset &ds, const QString &name = "DataSource1") {
        sources.push_back(std::make_unique<data::DataSource>(name));
        sources.back()->setDataSet(&ds);
        return *sources.back();
    }
    std::vector<std::unique_ptr<data::DataSource>> sources; // destroyed before the queries
    std::vector<std::unique_ptr<data::Query>> queries;
    ~Bench() {
        sources.clear();
        queries.clear();
    }
};

// Cities 1..n named "Город1".. in order.
inline void addCities(testing_support::TempDatabase &db, int n) {
    for (int i = 1; i <= n; ++i)
        db.exec("insert into Города (Город) values (?)", {QString("Город%1").arg(i)});
}

} // namespace ui_tests
