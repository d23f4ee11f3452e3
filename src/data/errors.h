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

// The connection broke after a unit's COMMIT was sent and before its answer came: the
// server may have stored the unit or not, and only its data can tell.
class OutcomeUnknownError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// A value that does not fit its column; nothing has been written.
class ValueError : public Error {
public:
    using Error::Error;
};

} // namespace data
