/*
 * Runs the registered test classes one after another under a single QApplication and returns 1 if
 * any reported failures.
 */
#include "support/registry.h"

#include <QApplication>
#include <QTest>

#include <cstring>
#include <vector>

namespace testing_support {
std::map<std::string, Factory> &registry() {
    // Built at first use, since registrars in other source files may run before this file's own
    // statics exist.
    static std::map<std::string, Factory> r;
    return r;
}
} // namespace testing_support

int main(int argc, char **argv) {
    // Must precede QApplication, which reads it.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // Windows come and go in tests; hiding the last one must not end the run.
    app.setQuitOnLastWindowClosed(false);
    std::vector<char *> args(argv, argv + argc);
    std::string only;
    if (args.size() > 1 && testing_support::registry().count(args[1])) {
        only = args[1];
        // Left in, the class name would be taken by QTest for a test function.
        args.erase(args.begin() + 1);
    }
    int failures = 0;
    for (auto &[name, make] : testing_support::registry()) {
        if (!only.empty() && name != only)
            continue;
        auto test = make();
        failures += QTest::qExec(test.get(), int(args.size()), args.data());
    }
    return failures == 0 ? 0 : 1;
}
