// Password hashing: the hashed form, its marker, and exact comparison of plain text.

#include "support/registry.h"

#include "app/passwords.h"

#include <QTest>

// Checks the three password functions together: hash makes a stored value, isHashed recognises it
// by its leading marker, and verify takes the typed text first and the stored value second. The
// marker decides how verify works: with it the value is checked as an Argon2id hash, without it
// the two texts must be equal character for character. The hashing cost is a global switch,
// lowered for the whole class and raised again at its end.
class TestPasswords : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { passwords::useFastHashingForTests(); }
    void cleanupTestCase() { passwords::useFastHashingForTests(false); }

    void hashCarriesMarkerAndVerifies_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("nearMisses");
        QTest::newRow("latin") << "correct horse" << QStringList{"Correct horse", "correct horse ", "correcthorse", ""};
        QTest::newRow("cyrillic with blanks")
            << " Пароль Читателя 12 "
            << QStringList{"Пароль Читателя 12", " пароль читателя 12 ", " Пароль Читателя 12"};
        QTest::newRow("single character") << "x" << QStringList{"X", " x", "xx"};
        // A password that looks like the marker must still be hashed like any other, not taken for
        // a value already hashed.
        QTest::newRow("marker itself") << "$argon2id$" << QStringList{"$argon2id", "$ARGON2ID$"};
    }
    void hashCarriesMarkerAndVerifies() {
        QFETCH(QString, password);
        QFETCH(QStringList, nearMisses);
        const QString stored = passwords::hash(password);
        QVERIFY(stored.startsWith("$argon2id$"));
        QVERIFY(passwords::isHashed(stored));
        QVERIFY(passwords::verify(password, stored));
        for (const QString &other : nearMisses)
            QVERIFY2(!passwords::verify(other, stored), qPrintable(other));
    }

    // Equal passwords give different strings, so stored hashes can't be compared with each other;
    // only verify can tell whether a password fits.
    void eachHashHasItsOwnSalt() {
        const QString a = passwords::hash("одинаковый");
        const QString b = passwords::hash("одинаковый");
        QVERIFY(a != b);
        QVERIFY(passwords::verify("одинаковый", a));
        QVERIFY(passwords::verify("одинаковый", b));
    }

    // The program's hashes use libsodium's interactive limits; the test switch lowers them.
    void costOfTheProgramAndOfTests() {
        // The switch is off for one hash and then on again, which is also the state the other
        // tests of the class expect.
        passwords::useFastHashingForTests(false);
        const QString interactive = passwords::hash("s");
        passwords::useFastHashingForTests(true);
        const QString fast = passwords::hash("s");
        // The parameters read as 65536 KiB, that is 64 MiB, of memory, two passes and one lane.
        QVERIFY2(interactive.startsWith("$argon2id$v=19$m=65536,t=2,p=1$"), qPrintable(interactive));
        QVERIFY2(!fast.startsWith("$argon2id$v=19$m=65536,t=2,"), qPrintable(fast));
        // Checked while the fast setting is on: the cost is read from the stored string, so
        // changing the setting does not invalidate older hashes.
        QVERIFY(passwords::verify("s", interactive));
        QVERIFY(passwords::verify("s", fast));
    }

    void plainTextComparedExactly_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("matches");
        QTest::newRow("same") << "secret"
                              << "secret" << true;
        QTest::newRow("same cyrillic") << "Пароль"
                                       << "Пароль" << true;
        QTest::newRow("letter case") << "secret"
                                     << "Secret" << false;
        QTest::newRow("cyrillic case") << "Пароль"
                                       << "пароль" << false;
        QTest::newRow("trailing blank typed") << "secret"
                                              << "secret " << false;
        QTest::newRow("trailing blank stored") << "secret "
                                               << "secret" << false;
        QTest::newRow("trailing blank both") << "secret "
                                             << "secret " << true;
        QTest::newRow("leading blank") << "secret"
                                       << " secret" << false;
        QTest::newRow("inner blank") << "se cret"
                                     << "secret" << false;
        QTest::newRow("prefix") << "secret"
                                << "secre" << false;
        QTest::newRow("longer") << "secret"
                                << "secrets" << false;
        QTest::newRow("ё and е") << "ёлка"
                                 << "елка" << false;
        QTest::newRow("empty typed") << "secret"
                                     << "" << false;
        // Only a marker at the very start makes a value a hash; here it follows an "x", so the
        // text is compared as plain.
        QTest::newRow("marker in the middle") << "x$argon2id$"
                                              << "x$argon2id$" << true;
    }
    void plainTextComparedExactly() {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, matches);
        QVERIFY(!passwords::isHashed(stored));
        QCOMPARE(passwords::verify(typed, stored), matches);
    }

    // A value with the marker is always treated as a hash: a broken one matches nothing,
    // not even its own text.
    void brokenHashMatchesNothing_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("marker only") << "$argon2id$";
        QTest::newRow("garbage") << "$argon2id$garbage";
        // The first 40 characters keep the marker but lose the end of the hash.
        QTest::newRow("cut short") << passwords::hash("abc").left(40);
    }
    void brokenHashMatchesNothing() {
        QFETCH(QString, stored);
        QVERIFY(passwords::isHashed(stored));
        // If verify fell back to comparing text when a hash can't be read, this call would match.
        QVERIFY(!passwords::verify(stored, stored));
        QVERIFY(!passwords::verify("abc", stored));
        QVERIFY(!passwords::verify(QString(), stored));
    }
};

LIBRARY_TEST(TestPasswords)
#include "test_passwords.moc"
