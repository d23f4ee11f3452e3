/*
 * Turns passwords into Argon2id texts and checks entries against stored values. hash() and
 * verify() prepare libsodium first and work on UTF-8 copies that are wiped on leaving the
 * function, also when an error is thrown. isHashed() decides how verify() compares: through
 * libsodium or byte by byte.
 */
#include "app/passwords.h"
#include "data/errors.h"

#include <QByteArray>

#include <sodium.h>

#include <atomic>
#include <mutex>

namespace passwords {

namespace {

std::atomic<bool> fastHashing{false};

// sodium_init() gives 0 on success, 1 when it was already done and -1 on failure, hence the test.
// The outcome is kept, so after a failure each later call throws too.
void initialise() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = sodium_init() >= 0; });
    if (!ok)
        throw data::Error("Не удалось подготовить библиотеку шифрования паролей (libsodium).");
}

// Wipes a UTF-8 copy of a password when it goes out of scope.
struct Secret {
    QByteArray bytes;
    explicit Secret(const QString &text) : bytes(text.toUtf8()) {}
    ~Secret() {
        if (!bytes.isEmpty())
            sodium_memzero(bytes.data(), size_t(bytes.size()));
    }
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;
};

} // namespace

bool isHashed(const QString &stored) { return stored.startsWith(QLatin1String(kMarker)); }

QString hash(const QString &plain) {
    initialise();
    const Secret secret(plain);
    const bool fast = fastHashing.load();
    const unsigned long long ops = fast ? crypto_pwhash_argon2id_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    const size_t mem = fast ? crypto_pwhash_argon2id_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, secret.bytes.constData(), size_t(secret.bytes.size()), ops, mem,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw data::Error("Не удалось зашифровать пароль: недостаточно памяти.");
    return QString::fromLatin1(out);
}

bool verify(const QString &plain, const QString &stored) {
    if (!isHashed(stored)) {
        // A plain-text value of an old file: the same text exactly, nothing else.
        initialise();
        const Secret a(plain), b(stored);
        // The sizes are compared first because sodium_memcmp() reads the same number of bytes from
        // both sides.
        return a.bytes.size() == b.bytes.size() &&
               sodium_memcmp(a.bytes.constData(), b.bytes.constData(), size_t(a.bytes.size())) == 0;
    }
    initialise();
    const Secret secret(plain);
    const QByteArray text = stored.toLatin1();
    // The stored text carries its own salt and cost, so nothing but the entry is needed to repeat
    // the computation.
    return crypto_pwhash_str_verify(text.constData(), secret.bytes.constData(), size_t(secret.bytes.size())) == 0;
}

void useFastHashingForTests(bool on) { fastHashing.store(on); }

} // namespace passwords
