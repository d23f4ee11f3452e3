#include "support/commit_cutter.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testing_support {

namespace {

sockaddr_un address(const QString &path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    if (size_t(p.size()) >= sizeof(a.sun_path))
        throw std::runtime_error("socket path too long: " + p.toStdString());
    memcpy(a.sun_path, p.constData(), size_t(p.size()));
    return a;
}

bool writeAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

quint32 bigEndian(const char *p) {
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | quint32(u[3]);
}

// One program session relayed. The client's bytes are cut into protocol messages, each
// looked at before it goes on; the server's go back as they come, and are read for the
// command tags that say what the session did. The tags, not the client's statement texts,
// tell a write: a statement prepared once runs later as a bare bind and execute, a unit's
// BEGIN may share a message with its first statement, and a write may come in a pipeline.
struct Session {
    int client = -1;
    int server = -1;
    std::string pending;       // the client's bytes of a message not yet complete
    std::string answer;        // the server's bytes of a message not yet complete
    bool started = false;      // past the startup packet: messages carry a type byte
    int singleByteAnswers = 0; // an encryption request is answered by one byte, no message
    bool wrote = false;        // a row written since the session's last BEGIN, COMMIT or ROLLBACK
    void close() {
        ::close(client);
        ::close(server);
        client = server = -1;
    }
    // The server's bytes, as they come: each command tag noted.
    void heard(const char *data, size_t size) {
        answer.append(data, size);
        for (;;) {
            if (singleByteAnswers > 0 && !answer.empty()) {
                --singleByteAnswers;
                answer.erase(0, 1);
                continue;
            }
            if (answer.size() < 5 || answer.size() < 1 + size_t(bigEndian(answer.data() + 1)))
                return;
            const size_t length = 1 + size_t(bigEndian(answer.data() + 1));
            if (answer[0] == 'C') { // CommandComplete: its tag
                const std::string tag = answer.c_str() + 5;
                if (tag == "BEGIN" || tag == "COMMIT" || tag == "ROLLBACK")
                    wrote = false;
                else if (tag.rfind("INSERT", 0) == 0 || tag.rfind("UPDATE", 0) == 0 || tag.rfind("DELETE", 0) == 0 ||
                         tag.rfind("MERGE", 0) == 0)
                    wrote = true;
            }
            answer.erase(0, length);
        }
    }
};

// Whether a simple query ('Q') is a COMMIT.
bool isCommit(char type, const std::string &body) {
    if (type != 'Q')
        return false;
    std::string text = body.c_str();
    text.erase(0, std::min(text.size(), text.find_first_not_of(" \t\n")));
    for (char &c : text)
        c = char(tolower(static_cast<unsigned char>(c)));
    return text.rfind("commit", 0) == 0 || text.rfind("end", 0) == 0;
}

} // namespace

CommitCutter::CommitCutter(const QString &serverSocketDir, int serverPort, int port)
    : dir_(QDir::tempPath() + "/library-cut-XXXXXX"), port_(port) {
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder for the relay");
    socketDir_ = dir_.path();
    serverSocket_ = serverSocketDir + "/.s.PGSQL." + QString::number(serverPort);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un a = address(socketDir_ + "/.s.PGSQL." + QString::number(port));
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(listener_, 16) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
        throw std::runtime_error("the relay cannot listen on its socket");
    relay_ = std::thread([this] { run(); });
}

CommitCutter::~CommitCutter() {
    const char stop = 's';
    (void)!::write(wake_[1], &stop, 1);
    relay_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void CommitCutter::run() {
    std::list<Session> sessions;
    std::vector<char> buffer(65536);
    for (;;) {
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Session &s : sessions) {
            fds.push_back({s.client, POLLIN, 0});
            fds.push_back({s.server, POLLIN, 0});
        }
        if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0)
            continue;
        if (fds[0].revents)
            break;
        size_t k = 2;
        for (auto it = sessions.begin(); it != sessions.end(); k += 2) {
            Session &s = *it;
            bool open = true;
            if (fds[k + 1].revents) {
                const ssize_t n = ::recv(s.server, buffer.data(), buffer.size(), 0);
                open = n > 0 && writeAll(s.client, buffer.data(), size_t(n));
                if (open)
                    s.heard(buffer.data(), size_t(n));
            }
            if (open && fds[k].revents) {
                const ssize_t n = ::recv(s.client, buffer.data(), buffer.size(), 0);
                open = n > 0;
                if (open)
                    s.pending.append(buffer.data(), size_t(n));
                // Whole messages only: each is looked at before it goes on.
                while (open) {
                    const size_t head = s.started ? 5 : 4;
                    if (s.pending.size() < head)
                        break;
                    const size_t size = (s.started ? 1 : 0) + bigEndian(s.pending.data() + head - 4);
                    if (s.pending.size() < size)
                        break;
                    const std::string message = s.pending.substr(0, size);
                    s.pending.erase(0, size);
                    bool cut = false;
                    if (!s.started) {
                        // An encryption request is followed by the real startup packet.
                        const quint32 code = size >= 8 ? bigEndian(message.data() + 4) : 0;
                        s.started = code != 80877103 && code != 80877104;
                        if (!s.started)
                            ++s.singleByteAnswers;
                    } else if (isCommit(message[0], message.substr(5))) {
                        // The client sends its COMMIT once every answer before it is in, so
                        // the tags of the unit's statements have been read by now.
                        cut = s.wrote && countdown_ > 0 && --countdown_ == 0;
                    }
                    open = writeAll(s.server, message.data(), message.size());
                    if (cut) {
                        // The server has the whole COMMIT; its answer is never read.
                        ++cuts_;
                        if (refuseAfterCut_)
                            refusing_ = true;
                        open = false;
                    }
                }
            }
            if (open) {
                ++it;
            } else {
                s.close();
                it = sessions.erase(it);
            }
        }
        // After the sessions polled, which the new one was not.
        if (fds[1].revents & POLLIN) {
            Session s;
            s.client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            s.server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un a = address(serverSocket_);
            if (!refusing_ && s.client >= 0 && s.server >= 0 &&
                ::connect(s.server, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0)
                sessions.push_back(s);
            else
                s.close();
        }
    }
    for (Session &s : sessions)
        s.close();
}

} // namespace testing_support
