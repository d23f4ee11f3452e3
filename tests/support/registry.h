#pragma once
// Registers a Qt Test class with its area's test executable:
//   class TestDatasets : public QObject { Q_OBJECT ... };
//   LIBRARY_TEST(TestDatasets)
// Every registered class runs, in name order; arguments after the executable
// name go to QTest as usual (a class name first selects that class only).

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace testing_support {

using Factory = std::function<std::unique_ptr<QObject>()>;
std::map<std::string, Factory> &registry();

struct Registrar {
    Registrar(const char *name, Factory f) { registry().emplace(name, std::move(f)); }
};

} // namespace testing_support

#define LIBRARY_TEST(Class)                                                                                            \
    static ::testing_support::Registrar registrar_##Class(#Class, [] { return std::make_unique<Class>(); });
