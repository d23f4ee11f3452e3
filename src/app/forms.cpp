/*
 * Holds the window table and the session, each created on first use.
 */
#include "app/forms.h"
#include "app/session.h"

namespace app {

Forms &forms() {
    static Forms f;
    return f;
}

TUserSession &session() {
    static TUserSession s;
    return s;
}

} // namespace app
