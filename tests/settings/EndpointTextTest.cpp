// Endpoint texts: when a text counts as carrying a port, what gets appended
// and which port text is read back.

#include "settings/EndpointText.h"

#include <gtest/gtest.h>

namespace {

struct WithPortCase {
    const char* endpoint;
    const char* port;
    const char* expected;
};

TEST(EndpointText, EndpointWithPort) {
    const WithPortCase cases[] = {
        {"http://host", "8001", "http://host:8001"},
        {"http://host:9000", "8001", "http://host:9000"},
        {"  host:9000 \n", "18792", "host:9000"},
        {"host:", "8001", "host::8001"}, // an empty port text is none
        {":9000", "8001", ":9000:8001"}, // a colon first is none
        {"host:abc", "8001", "host:abc:8001"},
        {"host:+80", "8001", "host:+80"},
        {"host:-1", "8001", "host:-1"},
        {"host:+-1", "8001", "host:+-1:8001"},
        {"host:1e3", "8001", "host:1e3:8001"},
        {"host:9223372036854775807", "1", "host:9223372036854775807"},
        {"host:9223372036854775808", "1", "host:9223372036854775808:1"}, // beyond 64 bits
        {"host:\xd9\xa3", "8001", "host:\xd9\xa3:8001"},                 // an Arabic-Indic digit
        {"   \t\n", "8001", ""},
        {"", "8001", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(endpointWithPort(QString::fromUtf8(c.endpoint), QString::fromUtf8(c.port)),
                  QString::fromUtf8(c.expected))
            << c.endpoint;
    }
}

TEST(EndpointText, PortTextOfEndpoint) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://host", "8001"}, // the text after the last colon is "//host"
        {"host:4001", "4001"},
        {"host:+80", "+80"},
        {" http://10.0.0.2:8080/ ", "8001"}, // a path after the port is no port
        {"host:0", "0"},
        {"", "8001"},
    };
    for (const auto& [endpoint, expected] : cases) {
        EXPECT_EQ(portTextOfEndpoint(QString::fromUtf8(endpoint)), QString::fromUtf8(expected)) << endpoint;
    }
}

} // namespace
