/*
 * Writes an account's two rows through two queries that the window shares. startNew() or
 * startChange() must come first: they put both queries into the insert or edit state that store()
 * writes from and cancel() drops. store() makes all its changes inside one transaction, so the
 * person and password rows stand or fall together.
 */
#include "admin/accounts.h"

#include "app/passwords.h"

namespace admin {

namespace {
const QString kNewPasswordText = QStringLiteral("select * from Пароли order by Код_пароля;");
}

Accounts::Accounts(data::Connection &connection, const AccountKind &kind, data::Query &person, data::Query &password)
    : connection_(connection), kind_(kind), person_(person), password_(password) {}

void Accounts::startNew() {
    data::ReopenQuery(password_, kNewPasswordText);
    password_.insert();
    data::ReopenQuery(person_, kind_.newPersonText);
    person_.insert();
}

void Accounts::startChange(qint32 key) {
    data::ReopenQuery(password_, kind_.passwordText + QString::number(key));
    data::ReopenQuery(person_, kind_.personText + QString::number(key));
    // edit() on an empty result would start a new row instead.
    if (password_.isEmpty() || person_.isEmpty())
        throw data::Error("Учётная запись не найдена в базе данных: возможно, её удалила другая копия программы. "
                          "Отмените изменение.");
    password_.edit();
    person_.edit();
}

void Accounts::cancel() {
    password_.cancel();
    person_.cancel();
}

void Accounts::store(const QVariantMap &values, const std::optional<QString> &password) {
    // Asked before the posts, since posting the person ends the insert state.
    const bool adding = person_.state() == data::State::Insert;
    connection_.transaction([&] {
        for (auto v = values.begin(); v != values.end(); ++v)
            person_.fieldByName(v.key()).setValue(v.value());
        person_.post();
        password_.fieldByName("Тип_пользователя").setValue(kind_.userType);
        // The person is posted first, so that the key the database gave a new row can be copied
        // here.
        password_.fieldByName(kind_.key).setValue(person_.fieldByName(kind_.key).value());
        // With no password given, a new account gets the hash of an empty text, while a change
        // leaves the column alone.
        if (adding || password)
            password_.fieldByName("Пароль").setValue(passwords::hash(password.value_or(QString())));
        password_.post();
    });
}

} // namespace admin
