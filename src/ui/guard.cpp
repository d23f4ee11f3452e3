/*
 * Turns whatever a handler throws into a shown error and a false result, and picks an exception's
 * text by its type.
 */
#include "ui/guard.h"

#include "data/connection.h"
#include "data/errors.h"
#include "ui/dialogs.h"

#include <new>

namespace ui {

QString errorText(const std::exception &e) {
    if (auto *d = dynamic_cast<const data::Error *>(&e))
        return d->message();
    if (dynamic_cast<const std::bad_alloc *>(&e))
        return QStringLiteral("Недостаточно памяти для выполнения операции.");
    const QString what = QString::fromUtf8(e.what());
    return what.isEmpty() ? QStringLiteral("Операция не выполнена из-за внутренней ошибки программы.") : what;
}

// Rethrows to learn the type held; a null pointer or a thrown non-std::exception falls through to
// the fixed text.
QString errorText(std::exception_ptr e) {
    try {
        if (e)
            std::rethrow_exception(e);
    } catch (const std::exception &x) {
        return errorText(x);
    } catch (...) {
    }
    return QStringLiteral("Операция не выполнена из-за внутренней ошибки программы.");
}

bool guarded(const std::function<void()> &handler) noexcept {
    try {
        // Inside the try, so a throw while constructing it is caught too, and it is gone before
        // the error is shown.
        const data::ReadingMoment moment; // the lists a handler opens read one moment
        handler();
        return true;
    } catch (...) {
        const std::exception_ptr e = std::current_exception();
        // Without this inner try, a throw here would leave a noexcept function and call
        // std::terminate.
        try {
            Dialogs::instance().showError(e);
        } catch (...) {
            // The error display itself failed: nothing more can be shown; the program goes on.
        }
        return false;
    }
}

} // namespace ui
