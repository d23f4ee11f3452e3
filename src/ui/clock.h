#pragma once
// Today's date and the current time: one process-wide, replaceable service.
// Formats are the Russian short date and long time formats.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

namespace ui {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const; // local time
    QDate today() const { return now().date(); }

    QString todayText() const { return shortDate(today()); }    // "dd.MM.yyyy"
    QString timeText() const { return longTime(now().time()); } // "HH:mm:ss"

    static QString shortDate(const QDate &d); // dd.MM.yyyy
    static QString longTime(const QTime &t);  // HH:mm:ss
    static const char *shortDateFormat() { return "dd.MM.yyyy"; }
    static const char *longTimeFormat() { return "HH:mm:ss"; }

    static Clock &instance();
    // Installs `clock` (not owned; nullptr puts the system clock back); returns the previous one.
    static Clock *install(Clock *clock);
};

// A clock standing still at a given moment, for tests; installs itself while it lives
// when `install` is true.
class FixedClock : public Clock {
public:
    explicit FixedClock(const QDateTime &at, bool install = true);
    ~FixedClock() override;
    QDateTime now() const override { return at_; }
    void set(const QDateTime &at) { at_ = at; }

private:
    QDateTime at_;
    Clock *previous_ = nullptr;
    bool installed_ = false;
};

} // namespace ui
