#pragma once
// TUserSession: what a successful login keeps for the rest of the run. The login window
// writes it; the reader and librarian windows read it. It never holds a password.

#include <QString>
#include <QtGlobal>

struct TUserSession {
    QString RoleName;    // "Читатель", "Библиотекарь" or "Администратор"
    qint32 UserCode = 0; // Код_читателя or Код_библиотекаря; unchanged for the administrator
    QString UserName;    // card number or librarian's name as listed at login; empty for the administrator
};

namespace app {
// The session kept by the login window.
TUserSession &session();
} // namespace app
