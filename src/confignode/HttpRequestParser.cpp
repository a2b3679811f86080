/*
 * Reads one HTTP/1.x request out of bytes that may arrive cut at any point. feed gathers the head
 * up to its blank line, parseHead checks it and sets the body length, and takeBody collects the
 * body from then on, checking its UTF-8 as it grows. The state stays needMore until the request is
 * complete or failed; after that feed and finish change nothing. finish settles what it means that
 * no more bytes come.
 */
#include "confignode/HttpRequestParser.h"

#include "core/LargeBuffer.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::string_view kCrlf = "\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";

bool isTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return true;
    }
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        return true;
    }
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view s) {
    // An empty name is no token, which also refuses a header line that starts with its colon.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

// Visible ASCII only: no spaces, controls or raw non-ASCII bytes in a target.
bool isTarget(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7f;
    });
}

// Bytes from 0x80 up pass, so a value may hold non-ASCII text; CR, LF, NUL and DEL do not.
bool isFieldValueChar(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); }

// Folds ASCII letters only and does not depend on the locale, which is enough because header names
// are tokens.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view trimOws(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// Exactly two spaces must split the line, and the version must be "HTTP/1." and one digit. `out`
// may be null for a mere check; it is written only after every part has passed, so a refused line
// leaves it as it was.
bool isRequestLine(std::string_view line, HttpRequest* out) {
    const std::size_t first = line.find(' ');
    if (first == std::string_view::npos) {
        return false;
    }
    const std::size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
        return false;
    }
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    const bool versionOk = version.size() == 8 && version.substr(0, 7) == "HTTP/1." && version[7] >= '0' && version[7] <= '9';
    if (!isToken(method) || !isTarget(target) || !versionOk) {
        return false;
    }
    if (out) {
        out->method = std::string(method);
        out->target = std::string(target);
        out->version = std::string(version);
    }
    return true;
}

} // namespace

// The first match wins when a name occurs more than once.
std::optional<std::string> HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

HttpRequestParser::HttpRequestParser() : HttpRequestParser(Limits{}) {}

HttpRequestParser::HttpRequestParser(Limits limits) : m_limits(limits) {}

// Returns the failed state so that a caller can fail and return in one statement. The partial head
// and body are dropped, but headers already parsed stay in the request.
HttpRequestParser::State HttpRequestParser::fail(int status, std::string reason, std::string message) {
    m_state = State::failed;
    m_error = HttpParseError{status, std::move(reason), std::move(message)};
    m_head.clear();
    m_request.body.clear();
    return m_state;
}

HttpRequestParser::State HttpRequestParser::feed(std::string_view bytes) {
    if (m_state != State::needMore || bytes.empty()) {
        return m_state;
    }
    if (m_inBody) {
        return takeBody(bytes);
    }
    // Look for the blank line only in what is new (plus three bytes of overlap).
    // The head, blank line included, never grows past its limit.
    const std::size_t oldSize = m_head.size();
    // The blank line may be split between reads: with "\r\n\r" held and "\n" arriving, the search
    // has to start three bytes back to find it.
    const std::size_t searchFrom = oldSize >= 3 ? oldSize - 3 : 0;
    // The subtraction cannot wrap: a head that reached the limit without its blank line has failed
    // below, so feed no longer gets here.
    const std::size_t take = std::min(bytes.size(), m_limits.maxHeadBytes - oldSize);
    m_head.append(bytes.data(), take);
    const std::size_t end = m_head.find(kHeadEnd, searchFrom);
    if (end == std::string::npos) {
        m_bytesSeen += take;
        // Garbage is refused as soon as its first line is there, not after the time-out.
        const std::size_t lineEnd = m_head.find(kCrlf);
        // Runs on every read until the head is complete; null because parseHead fills the request
        // later, once.
        if (lineEnd != std::string::npos && !isRequestLine(std::string_view(m_head).substr(0, lineEnd), nullptr)) {
            return fail(400, "Bad Request", "Malformed request line");
        }
        // Tested after the search, so a head of exactly the limit still passes if its blank line
        // lies within it.
        if (m_head.size() >= m_limits.maxHeadBytes) {
            return fail(431, "Request Header Fields Too Large", "Request header too large");
        }
        return m_state;
    }
    // For "GET / HTTP/1.1" and its blank line, end is 14 and the head is 18 bytes; if 10 were held
    // before, 8 of this read belong to it.
    const std::size_t headSize = end + kHeadEnd.size();
    // What followed the blank line in this read belongs to the body.
    const std::size_t usedOfThisRead = headSize - oldSize;
    m_bytesSeen += usedOfThisRead;
    // Cut from the read itself and not from m_head, which may have taken only the part of the read
    // that fitted its limit.
    const std::string_view rest = bytes.substr(usedOfThisRead);
    if (parseHead(std::string_view(m_head).substr(0, end)) != State::needMore) {
        return m_state;
    }
    // parseHead worked on a view into m_head and copied what it keeps into the request, so the
    // buffer can go only now.
    m_head.clear();
    m_head.shrink_to_fit();
    m_inBody = true;
    // Called even when nothing is left over: a request without a body completes here and needs no
    // further read.
    return takeBody(rest);
}

// Gets the head without its blank line. Success leaves the state at needMore, which tells feed to
// go on with the body; anything else is a failure already recorded.
HttpRequestParser::State HttpRequestParser::parseHead(std::string_view head) {
    std::size_t lineEnd = head.find(kCrlf);
    const std::string_view requestLine = head.substr(0, lineEnd);
    if (!isRequestLine(requestLine, &m_request)) {
        return fail(400, "Bad Request", "Malformed request line");
    }
    std::optional<std::uint64_t> contentLength;
    int contentLengthCount = 0;
    bool hasTransferEncoding = false;
    // The last header line has no CRLF after it, so lineEnd becomes npos there and the loop ends
    // once that line is handled. A head of just a request line skips the loop.
    while (lineEnd != std::string_view::npos) {
        const std::size_t start = lineEnd + kCrlf.size();
        lineEnd = head.find(kCrlf, start);
        const std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
        const std::size_t colon = line.find(':');
        // No folded lines, no blank before the colon, no stray CR or LF.
        if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) {
            return fail(400, "Bad Request", "Malformed header line");
        }
        const std::string_view value = trimOws(line.substr(colon + 1));
        if (!std::all_of(value.begin(), value.end(), [](char c) { return isFieldValueChar(static_cast<unsigned char>(c)); })) {
            return fail(400, "Bad Request", "Malformed header line");
        }
        const std::string_view name = line.substr(0, colon);
        if (equalsIgnoringCase(name, "Content-Length")) {
            // Counted here and judged after the loop, so a repeated length is refused even when
            // both values agree.
            ++contentLengthCount;
            if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                return fail(400, "Bad Request", "Invalid Content-Length");
            }
            // More digits than the limit can have is over the limit; no overflow.
            std::uint64_t n = 0;
            bool tooLarge = false;
            for (char c : value) {
                n = n * 10 + static_cast<std::uint64_t>(c - '0');
                // With a limit of 100, "1000" runs through 1, 10 and 100 and stops at 1000.
                // Stopping at the first excess keeps n small however many digits follow, while
                // leading zeros do no harm: "007" is 7.
                if (n > m_limits.maxBodyBytes) {
                    tooLarge = true;
                    break;
                }
            }
            if (tooLarge) {
                // Any value over the limit would do: it only carries the excess to the 413 check
                // below, so that malformed lines, repeated lengths and Transfer-Encoding are
                // answered first.
                contentLength = m_limits.maxBodyBytes + 1;
            } else {
                contentLength = n;
            }
        } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
            hasTransferEncoding = true;
        }
        m_request.headers.emplace_back(std::string(name), std::string(value));
    }
    if (contentLengthCount > 1) {
        return fail(400, "Bad Request", "More than one Content-Length");
    }
    if (hasTransferEncoding) {
        return fail(411, "Length Required", "Chunked or encoded bodies are not accepted; send Content-Length");
    }
    // Comes before the GET rule, so a GET that announces too much is refused too, although its
    // body would be ignored.
    if (contentLength && *contentLength > m_limits.maxBodyBytes) {
        return fail(413, "Payload Too Large", "Request body too large");
    }
    // A GET has no body here, whatever it announces.
    m_bodyLength = (m_request.method == "GET" || !contentLength) ? 0 : *contentLength;
    return m_state;
}

HttpRequestParser::State HttpRequestParser::takeBody(std::string_view bytes) {
    // Grow with what arrives, doubling but never past the announced length:
    // an announced length alone holds nothing, and what the body holds stays
    // within twice what arrived (the server's body budget counts it).
    std::string& body = m_request.body;
    const std::uint64_t missing = m_bodyLength - body.size();
    // Bytes past the announced length are neither stored nor counted. With a length of 0 nothing
    // is taken and the request completes below.
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(missing, bytes.size()));
    const std::uint64_t arrived = body.size() + take;
    if (arrived > body.capacity()) {
        // For an announced 5000 bytes and a capacity of 1000, 1200 arrived bytes ask for 2000; at
        // a capacity of 4000, 4100 arrived would ask for 8000 and get 5000.
        const std::uint64_t doubled = std::max<std::uint64_t>(arrived, 2 * std::uint64_t(body.capacity()));
        // A fresh string: growing one in place may round up past the cap.
        std::string grown;
        grown.reserve(static_cast<std::size_t>(std::min(doubled, m_bodyLength)));
        adviseLargeBuffer(grown.data(), grown.capacity());
        grown.append(body);
        body.swap(grown);
    }
    body.append(bytes.data(), take);
    m_bytesSeen += take;
    // Checked as it comes, a read at a time; a sequence cut off at the end of
    // this read is checked with the next.
    const std::optional<std::size_t> valid = validUtf8Prefix(std::string_view(body).substr(m_bodyChecked));
    if (!valid) {
        return fail(400, "Bad Request", "Request body is not valid UTF-8");
    }
    // Moves only to the start of a cut-off character, so the next read checks again at most three
    // bytes and not the whole body.
    m_bodyChecked += *valid;
    if (body.size() < m_bodyLength) {
        return m_state;
    }
    // The body is all here, so a character still cut off can no longer be completed.
    if (m_bodyChecked != body.size()) {
        return fail(400, "Bad Request", "Request body is not valid UTF-8");
    }
    m_state = State::complete;
    return m_state;
}

// For when the peer sends no more. A connection that brought no byte counts as complete with
// nothing parsed into the request, so the caller has to tell that case apart; ending within the
// head or the body is an error.
HttpRequestParser::State HttpRequestParser::finish() {
    if (m_state != State::needMore) {
        return m_state;
    }
    if (!m_inBody && m_head.empty()) {
        m_state = State::complete;
        return m_state;
    }
    return fail(400, "Bad Request", "Incomplete request");
}

bool HttpRequestParser::isValidUtf8(std::string_view bytes) {
    const std::optional<std::size_t> valid = validUtf8Prefix(bytes);
    // A prefix shorter than the input means a character cut off at the end, which is invalid when
    // nothing follows.
    return valid && *valid == bytes.size();
}

// Gives the length of the part made of whole, valid characters, or none when a byte is wrong. The
// result falls short of the input only by a sequence cut off at its end.
std::optional<std::size_t> HttpRequestParser::validUtf8Prefix(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Plain ASCII, the bulk of a JSON document, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word = 0;
            // Copied because p + i need not be aligned for a 64-bit read.
            std::memcpy(&word, p + i, sizeof word);
            // The mask tests the top bit of all eight bytes at once. A hit does not say which byte
            // it was, so the code below goes on singly from i.
            if ((word & 0x8080808080808080ull) != 0) {
                break;
            }
            i += 8;
        }
        // The fast loop may have used up the input, and p[i] would then lie past its end.
        if (i >= n) {
            break;
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c >= 0xc2 && c <= 0xdf) {
            extra = 1;
            cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            extra = 2;
            cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            // A continuation byte without a lead, 0xc0 and 0xc1 (only overlong forms) and leads
            // above 0xf4 end up here.
            return std::nullopt;
        }
        // The continuation bytes that are here must be right; the sequence
        // is judged whole once the rest arrives.
        const std::size_t here = std::min(extra, n - i - 1);
        for (std::size_t k = 1; k <= here; ++k) {
            const unsigned char cc = p[i + k];
            if ((cc & 0xc0) != 0x80) {
                return std::nullopt;
            }
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the
            // euro sign.
            cp = (cp << 6) | (cc & 0x3f);
        }
        if (here < extra) {
            return i;
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10ffff)) ||
            (cp >= 0xd800 && cp <= 0xdfff)) {
            // E0 80 80 yields 0, below 0x800, and ED A0 80 yields the surrogate 0xD800. Two-byte
            // forms need no such test, as their leads start at 0xc2.
            return std::nullopt;
        }
        i += extra + 1;
    }
    return i;
}
