/*
 * Sets one environment variable for the length of a scope, and runs the tool as a child process,
 * collecting its exit code and output.
 */
#include "support/tool_run.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace testing_support {

// had_ is kept apart from old_ because qgetenv gives an empty array for an unset variable and for
// an empty one.
ScopedEnv::ScopedEnv(const char *name, const QString &value)
    : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value.toLocal8Bit());
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        qputenv(name_, old_);
    else
        qunsetenv(name_);
}

ToolRun runTool(const QString &dir, const QStringList &args, const QByteArray &input, const QString &libraryDatabase) {
    QProcess p;
    p.setWorkingDirectory(dir);
    if (!libraryDatabase.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LIBRARY_DATABASE", libraryDatabase);
        p.setProcessEnvironment(env);
    }
    p.start(QStringLiteral(LIBRARY_DB_TOOL), args);
    p.write(input);
    // Signals end of input; a tool reading to the end would otherwise wait until the five-minute
    // limit below.
    p.closeWriteChannel();
    if (!p.waitForFinished(300000))
        qFatal("library-db did not finish");
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace testing_support
