#pragma once
// A forwarder of the tests' own between a TCP port on 127.0.0.1 and the cluster's Unix
// socket, to play a network's faults: a link that goes silent without closing (a cable
// pulled: nothing is forwarded, both ends stay open), and a link that closes right after
// a given message went through (an answer lost). Runs in a thread of its own, so the
// program under test may block waiting for an answer.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

namespace testing_support {

class TcpProxy {
public:
    explicit TcpProxy(const QString &unixSocket); // throws std::runtime_error
    ~TcpProxy();
    TcpProxy(const TcpProxy &) = delete;
    TcpProxy &operator=(const TcpProxy &) = delete;

    quint16 port() const { return port_; }
    // The links open now go silent both ways and stay open; links made later still forward.
    void cut();
    // Every link made from now on is accepted and never forwarded (a host that hangs).
    void silenceNewLinks(bool on);
    // Each link closes both ends right after forwarding a client's message holding `text`.
    void closeAfter(const QByteArray &text);
    // Links closed so far because of closeAfter.
    int closedAfter() const { return closedAfter_; }

private:
    void run();
    quint16 port_ = 0;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    QByteArray target_;
    std::atomic<bool> stop_{false};
    std::atomic<int> cutRequests_{0};
    std::atomic<bool> silentNew_{false};
    std::atomic<int> closedAfter_{0};
    std::mutex mutex_;
    QByteArray closeText_;
    std::thread thread_;
};

} // namespace testing_support
