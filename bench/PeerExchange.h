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
