#pragma once

// A peer of the config server on a thread of its own, for the benchmarks.

#include <QByteArray>
#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <thread>

// A peer on a thread of its own (as another process would be): sends
// `request` to the server and reads the answer until the server closes, so
// the main thread's blocks are the server's own work, not the peer's.
class PeerExchange {
public:
    PeerExchange(quint16 port, QByteArray request)
        : m_port(port), m_request(std::move(request)), m_thread([this] { run(); }) {}
    ~PeerExchange() { m_thread.join(); }
    PeerExchange(const PeerExchange&) = delete;
    PeerExchange& operator=(const PeerExchange&) = delete;
    bool done() const { return m_done.load(); }
    // Read only once done() is true.
    const QByteArray& answer() const { return m_answer; }

private:
    void run() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd >= 0) {
            // Far beyond any stall of the server's thread.
            timeval limit{300, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(m_port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                qsizetype sent = 0;
                while (sent < m_request.size()) {
                    const ssize_t n = ::send(fd, m_request.constData() + sent, std::size_t(m_request.size() - sent),
                                             MSG_NOSIGNAL);
                    if (n <= 0) {
                        break;
                    }
                    sent += n;
                }
                std::array<char, 1 << 16> buffer{};
                ssize_t n = 0;
                while ((n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) {
                    m_answer.append(buffer.data(), qsizetype(n));
                }
            }
            ::close(fd);
        }
        m_done = true;
    }

    quint16 m_port;
    QByteArray m_request;
    QByteArray m_answer;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};
