// libFuzzer target over the config server's request parser.
#include "HttpRequestParserFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzing::fuzzHttpRequestParser(data, size);
}
