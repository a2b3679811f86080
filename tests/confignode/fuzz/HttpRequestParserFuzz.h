#pragma once

// The fuzz entry point over the request parser, shared by the libFuzzer
// target and the replay test. It parses each input twice, whole and in
// pieces whose sizes come from the input, and stops the process when the two
// disagree or a promise of the parser is broken.

#include "confignode/HttpRequestParser.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzzing {

// Small limits so that inputs reach them.
inline HttpRequestParser::Limits fuzzLimits() { return {512, 4096}; }

[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "HttpRequestParser fuzz: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what) {
    if (!ok) {
        broken(what);
    }
}

inline HttpRequestParser::State runPieces(HttpRequestParser& parser, std::string_view input, std::size_t step) {
    for (std::size_t at = 0; at < input.size(); at += step) {
        parser.feed(input.substr(at, step));
    }
    return parser.finish();
}

inline int fuzzHttpRequestParser(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t step = data[0] % 13 + 1;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto limits = fuzzLimits();

    HttpRequestParser whole(limits);
    whole.feed(input);
    const bool wholeDecided = whole.state() != HttpRequestParser::State::needMore;
    whole.finish();

    HttpRequestParser pieces(limits);
    runPieces(pieces, input, step);

    check(whole.state() == pieces.state(), "whole and piecewise parses disagree on the outcome");
    check(whole.state() != HttpRequestParser::State::needMore, "finish() left the parser undecided");
    if (whole.state() == HttpRequestParser::State::failed) {
        const int status = whole.error().status;
        check(status == 400 || status == 411 || status == 413 || status == 431, "unexpected failure status");
        check(status == pieces.error().status && whole.error().message == pieces.error().message,
              "whole and piecewise parses fail differently");
        return 0;
    }
    const HttpRequest& a = whole.request();
    const HttpRequest& b = pieces.request();
    check(a.method == b.method && a.target == b.target && a.version == b.version && a.headers == b.headers && a.body == b.body,
          "whole and piecewise parses give different requests");
    if (a.isEmpty()) {
        check(input.empty(), "an empty request from a non-empty input");
        return 0;
    }
    check(wholeDecided, "a request completed only because the stream ended");
    check(a.body.size() <= limits.maxBodyBytes, "body over the limit");
    check(HttpRequestParser::isValidUtf8(a.body), "body is not UTF-8");
    check(a.method != "GET" || a.body.empty(), "a GET with a body");
    const auto length = a.header("Content-Length");
    if (a.method != "GET") {
        check(a.body.size() == (length ? std::stoull(*length) : 0), "body length differs from Content-Length");
    }
    check(!a.header("Transfer-Encoding"), "an encoded body was accepted");
    // The request never reaches past the input, and its head fits the limit.
    check(input.size() >= a.body.size(), "body longer than the input");
    check(input.find("\r\n\r\n") + 4 <= limits.maxHeadBytes, "head over the limit");
    return 0;
}

} // namespace fuzzing
