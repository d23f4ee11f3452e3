#pragma once
// Every failure of the program is one of these: a message fit to show a user.

#include <QString>
#include <stdexcept>

namespace data {

class Error : public std::runtime_error {
public:
    explicit Error(const QString &message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString &message() const { return message_; }

private:
    QString message_;
};

// The database refused or failed an operation. `code` is SQLite's extended result code (0 if none).
// `detail` keeps the engine's own (English) words for whoever investigates; the message,
// the only text a user sees, never contains them.
class DatabaseError : public Error {
public:
    DatabaseError(const QString &message, int code = 0, const QString &detail = {}, const QString &state = {})
        : Error(message), code_(code), detail_(detail), state_(state) {}
    int code() const { return code_; }
    const QString &detail() const { return detail_; }
    // The server's SQLSTATE ("40001"), empty for the file.
    const QString &state() const { return state_; }

private:
    int code_;
    QString detail_;
    QString state_;
};

// The link to the server broke, or the server stopped answering, after a unit's COMMIT (or a
// single writing statement outside a unit) was sent and before its answer came: the server may
// have stored it or not. Whoever ran the unit finds out from the data after reconnecting and
// says what happened; the message alone says only that it is not known. SQLSTATE 08007
// (transaction resolution unknown).
class OutcomeUnknown : public DatabaseError {
public:
    explicit OutcomeUnknown(const QString &message, const QString &detail = {})
        : DatabaseError(message, 0, detail, QStringLiteral("08007")) {}
};

// A value that does not fit its column; nothing has been written.
class ValueError : public Error {
public:
    using Error::Error;
};

} // namespace data
