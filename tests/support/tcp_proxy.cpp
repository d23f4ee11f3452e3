/*
 * Forwards bytes between loopback TCP clients and a Unix socket, from one thread that polls both
 * ends of each forwarding link. The constructor opens the listener and a wake pipe before that
 * thread starts. The public methods only read or change atomics, the fixed port or mutex-guarded
 * text, and the loop in run() picks changes up on its next round. cut() and the destructor also
 * write to the pipe, so a waiting poll returns at once. The link list belongs to the loop alone
 * and needs no lock.
 */
#include "support/tcp_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace testing_support {

namespace {

struct Link {
    int client = -1, server = -1;
    bool silent = false;
};

void closeLink(Link &l) {
    ::shutdown(l.client, SHUT_RDWR);
    ::shutdown(l.server, SHUT_RDWR);
    ::close(l.client);
    ::close(l.server);
    l.client = l.server = -1;
}

// Writes all of `n` bytes; false when the peer is gone.
bool writeAll(int fd, const char *data, ssize_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL makes a gone peer an error return instead of a SIGPIPE, which would by
        // default end the process.
        const ssize_t w = ::send(fd, data, size_t(n), MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        data += w;
        n -= w;
    }
    return true;
}

} // namespace

TcpProxy::TcpProxy(const QString &unixSocket) : target_(unixSocket.toLocal8Bit()) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The zeroed address leaves the port 0, so bind picks a free one and getsockname reads it
    // back.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len) != 0 ||
        ::pipe(wake_) != 0)
        throw std::runtime_error(std::string("the proxy cannot listen: ") + std::strerror(errno));
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
}

TcpProxy::~TcpProxy() {
    // The flag goes first so the woken loop sees it; the join precedes the closes because run()
    // still polls these descriptors.
    stop_ = true;
    (void)!::write(wake_[1], "x", 1);
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void TcpProxy::cut() {
    ++cutRequests_;
    (void)!::write(wake_[1], "c", 1);
}

void TcpProxy::silenceNewLinks(bool on) { silentNew_ = on; }

void TcpProxy::closeAfter(const QByteArray &text) {
    std::lock_guard<std::mutex> hold(mutex_);
    closeText_ = text;
}

void TcpProxy::run() {
    std::vector<Link> links;
    int cutsSeen = 0;
    char buffer[65536];
    while (!stop_) {
        const int cuts = cutRequests_;
        // Requests are counted, so several cuts may merge: with 0 seen and 2 requested, the links
        // are silenced once.
        if (cuts != cutsSeen) {
            cutsSeen = cuts;
            for (Link &l : links)
                l.silent = true;
        }
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        std::vector<std::pair<size_t, bool>> owners; // link, from the client
        for (size_t i = 0; i < links.size(); ++i)
            if (!links[i].silent && links[i].client >= 0) {
                fds.push_back({links[i].client, POLLIN, 0});
                owners.emplace_back(i, true);
                fds.push_back({links[i].server, POLLIN, 0});
                owners.emplace_back(i, false);
            }
        if (::poll(fds.data(), fds.size(), 1000) <= 0)
            continue;
        if (fds[0].revents)
            (void)!::read(wake_[0], buffer, sizeof buffer);
        if (fds[1].revents & POLLIN) {
            Link l;
            l.client = ::accept(listener_, nullptr, nullptr);
            if (l.client >= 0) {
                l.silent = silentNew_;
                l.server = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un u{};
                u.sun_family = AF_UNIX;
                std::strncpy(u.sun_path, target_.constData(), sizeof u.sun_path - 1);
                // A silent link keeps its server socket unconnected, so the target never hears of
                // this client.
                if (l.silent || ::connect(l.server, reinterpret_cast<sockaddr *>(&u), sizeof u) == 0)
                    links.push_back(l);
                else
                    closeLink(l);
            }
        }
        QByteArray closeText;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            closeText = closeText_;
        }
        // Entries 0 and 1 are the pipe and the listener, hence k - 2: with two forwarding links,
        // fds[4] is the second one's client, described by owners[2].
        for (size_t k = 2; k < fds.size(); ++k) {
            if (!fds[k].revents)
                continue;
            Link &l = links[owners[k - 2].first];
            // An earlier entry of this same round may have closed the link.
            if (l.client < 0 || l.silent)
                continue;
            const bool fromClient = owners[k - 2].second;
            const ssize_t n = ::recv(fromClient ? l.client : l.server, buffer, sizeof buffer, 0);
            if (n <= 0 || !writeAll(fromClient ? l.server : l.client, buffer, n)) {
                closeLink(l);
                continue;
            }
            // The text has already been sent on, so the server can act on it while the client
            // loses the answer.
            if (fromClient && !closeText.isEmpty() &&
                QByteArray::fromRawData(buffer, qsizetype(n)).contains(closeText)) {
                ++closedAfter_; // before the close, which the client may see at once
                closeLink(l);
            }
        }
        // Removal waits until here because owners holds indexes into links.
        std::erase_if(links, [](const Link &l) { return l.client < 0; });
    }
    for (Link &l : links)
        closeLink(l);
}

} // namespace testing_support
