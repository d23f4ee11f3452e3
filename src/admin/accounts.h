#pragma once
// The accounts of librarians or of readers, apart from any window: an account is a
// person row together with its password row in Пароли, written as one unit of work, so
// that no person is stored without the password row it needs to be listed and to log in.

#include "data/connection.h"
#include "data/dataset.h"

#include <QVariantMap>

#include <optional>

namespace admin {

// What one kind of account is stored as.
struct AccountKind {
    QString newPersonText; // the person table, for a new row
    QString personText;    // one person row; the key is appended
    QString passwordText;  // its password row; the key is appended
    QString key;           // the person's key column, also in Пароли
    int userType;          // Тип_пользователя of its password rows
};

class Accounts {
public:
    // Works through `person` and `password`, which the window binds its hidden photo to.
    Accounts(data::Connection &connection, const AccountKind &kind, data::Query &person, data::Query &password);

    // Opens a new person row and a new password row to be written.
    void startNew();
    // Opens the account `key`'s two rows; throws when either is gone.
    void startChange(qint32 key);
    // Drops the rows being written.
    void cancel();

    // Stores the person's `values` (column -> value) and its password row together, or
    // nothing. The password is stored hashed; none keeps the stored one of a change (a new
    // account always gets one). A new person's key is the database's.
    void store(const QVariantMap &values, const std::optional<QString> &password);

private:
    data::Connection &connection_;
    AccountKind kind_;
    data::Query &person_;
    data::Query &password_;
};

} // namespace admin
