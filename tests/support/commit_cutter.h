#pragma once
// A relay between the program and a test cluster, on a Unix socket of its own, that can lose
// an answer: it hands a writing unit's COMMIT to the server and then closes both sides before
// the server's answer comes back, as a cable pulled at that moment does. The server stores
// the unit; the program hears only that the link broke.

#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

namespace testing_support {

class CommitCutter {
public:
    // Listens as `.s.PGSQL.<port>` in a temporary folder of its own and relays each session to
    // the server listening in `serverSocketDir` on `serverPort`. Throws std::runtime_error.
    CommitCutter(const QString &serverSocketDir, int serverPort, int port = 5432);
    ~CommitCutter();
    CommitCutter(const CommitCutter &) = delete;
    CommitCutter &operator=(const CommitCutter &) = delete;

    // The folder to give as the host of a connection string.
    const QString &socketDir() const { return socketDir_; }
    int port() const { return port_; }

    // The `nth` COMMIT from now on of a session that wrote since its BEGIN is cut (1: the next).
    // `thenRefuse`: from the cut on, new sessions are closed at once, as a server still away is.
    void cutWritingCommit(int nth = 1, bool thenRefuse = false) {
        refuseAfterCut_ = thenRefuse;
        countdown_ = nth;
    }
    // Sessions are relayed again.
    void admit() { refusing_ = false; }
    // How many commits were cut so far.
    int cuts() const { return cuts_; }

private:
    void run();
    QTemporaryDir dir_;
    QString socketDir_;
    QString serverSocket_;
    int port_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<int> countdown_{0};
    std::atomic<int> cuts_{0};
    std::atomic<bool> refuseAfterCut_{false};
    std::atomic<bool> refusing_{false};
    std::thread relay_;
};

} // namespace testing_support
