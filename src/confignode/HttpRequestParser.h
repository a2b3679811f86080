#pragma once

// The config server's one HTTP/1.1 request parser. It works on raw bytes fed
// as they arrive, knows nothing of sockets or Qt, and bounds everything a
// peer controls: the head (request line and headers), the body, and which
// framing it accepts. One request per connection: bytes after the body are
// not part of the request and are never looked at.
//
// Accepted shape: "METHOD SP TARGET SP HTTP/1.x" CRLF, header lines
// "Name: value" CRLF, an empty line, then exactly Content-Length body bytes
// (none for GET, whatever it announces). Refused: a head over the limit (431),
// a body over the limit (413), any Transfer-Encoding (411), a malformed line,
// more than one Content-Length or one that is not plain decimal digits, and a
// body that is not UTF-8 (400).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct HttpRequest {
    std::string method;
    std::string target;
    std::string version;
    // In arrival order, names as sent.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header with this name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    // True for the request of a peer that closed without sending a byte.
    bool isEmpty() const { return method.empty(); }
};

struct HttpParseError {
    int status = 400;
    std::string reason;
    std::string message;
};

class HttpRequestParser {
public:
    struct Limits {
        std::size_t maxHeadBytes = 16 * 1024;
        std::uint64_t maxBodyBytes = 256ull * 1024 * 1024;
    };

    enum class State { needMore, complete, failed };

    HttpRequestParser();
    explicit HttpRequestParser(Limits limits);

    // Feeds the next bytes. Once complete or failed, further bytes are ignored.
    State feed(std::string_view bytes);
    // The peer ended the stream. Nothing at all gives an empty (complete)
    // request; anything short of a whole request fails, so a request cut off
    // half-way is never carried out.
    State finish();

    State state() const { return m_state; }
    const HttpRequest& request() const { return m_request; }
    // Moves the complete request out (its body can be large).
    HttpRequest takeRequest() { return std::move(m_request); }
    const HttpParseError& error() const { return m_error; }
    // Bytes taken so far (head and body), for limits and diagnostics.
    std::size_t bytesSeen() const { return m_bytesSeen; }
    // Whether the whole head has arrived and been accepted.
    bool headComplete() const { return m_inBody; }
    // The body length the accepted head announced (0 for a GET or none given).
    std::uint64_t announcedBodyLength() const { return m_bodyLength; }

    static bool isValidUtf8(std::string_view bytes);
    // How many leading bytes are whole, valid UTF-8 sequences, stopping
    // before a sequence cut off by the end; nullopt at an invalid one. Lets a
    // body be checked as it arrives rather than in one pass at the end.
    static std::optional<std::size_t> validUtf8Prefix(std::string_view bytes);

private:
    State fail(int status, std::string reason, std::string message);
    State parseHead(std::string_view head);
    State takeBody(std::string_view bytes);

    Limits m_limits;
    State m_state = State::needMore;
    bool m_inBody = false;
    std::string m_head;
    std::uint64_t m_bodyLength = 0;
    std::size_t m_bytesSeen = 0;
    // The leading body bytes already found to be valid UTF-8.
    std::size_t m_bodyChecked = 0;
    HttpRequest m_request;
    HttpParseError m_error;
};
