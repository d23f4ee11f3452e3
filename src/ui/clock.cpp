/*
 * Hands out the current clock: the installed one, or the system clock while `installed` is null. A
 * FixedClock that installs itself keeps the clock it displaced.
 */
#include "ui/clock.h"

namespace ui {

namespace {
Clock systemClock;
Clock *installed = nullptr;
} // namespace

QDateTime Clock::now() const { return QDateTime::currentDateTime(); }

QString Clock::shortDate(const QDate &d) { return d.toString(QString::fromLatin1(shortDateFormat())); }
QString Clock::longTime(const QTime &t) { return t.toString(QString::fromLatin1(longTimeFormat())); }

Clock &Clock::instance() { return installed ? *installed : systemClock; }

Clock *Clock::install(Clock *clock) {
    Clock *previous = installed;
    installed = clock;
    return previous;
}

FixedClock::FixedClock(const QDateTime &at, bool install) : at_(at), installed_(install) {
    if (install)
        previous_ = Clock::install(this);
}

FixedClock::~FixedClock() {
    // Steps back only if no other clock has been installed over this one; a null previous_ brings
    // the system clock back.
    if (installed_ && &Clock::instance() == this)
        Clock::install(previous_);
}

} // namespace ui
