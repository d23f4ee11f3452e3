#pragma once
// Password hashing: Argon2id through libsodium. A hashed value begins with the marker
// "$argon2id$"; any other stored value is a plain-text password of an old file and
// matches only the very same text (letter case and blanks count). Nothing here logs,
// shows or keeps a password.

#include <QString>

namespace passwords {

// The prefix that tells a hashed value from plain text.
inline constexpr char kMarker[] = "$argon2id$";

// A fresh salted Argon2id hash of `plain` in libsodium's text form (starts with kMarker).
// Throws data::Error when the hash cannot be computed (out of memory).
QString hash(const QString &plain);

// True when `plain` is the password that `stored` holds: a hashed value is checked by
// libsodium, any other value is compared exactly.
bool verify(const QString &plain, const QString &stored);

// True when `stored` is a hashed value (begins with the marker).
bool isHashed(const QString &stored);

// For tests only: later hashes use libsodium's minimal cost instead of the interactive
// limits (or go back to them with `on` false), so a test suite can hash many passwords
// quickly. Verifying is unaffected: the cost is part of every hashed value.
void useFastHashingForTests(bool on = true);

} // namespace passwords
