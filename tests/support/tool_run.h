#pragma once
// Test helpers shared by the areas: an environment variable set for a while, and the
// library-db tool run as a user runs it.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace testing_support {

// Sets (or, given a null string, unsets) an environment variable while it lives.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QString &value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *name_;
    bool had_;
    QByteArray old_;
};

struct ToolRun {
    int status = -1; // -1: it did not end normally
    QString out, err;
};

// library-db with `args` in `dir`, `input` on its standard input, and LIBRARY_DATABASE set
// to `libraryDatabase` when given; waits for it to end (a test fails fatally if it never does).
ToolRun runTool(const QString &dir, const QStringList &args, const QByteArray &input = {},
                const QString &libraryDatabase = {});

} // namespace testing_support
