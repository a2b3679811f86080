#pragma once

// Failures of the gateway client that are not the gateway's answer and not a
// transfer failure: a URL that cannot be formed (the unconfigured Client node
// among them), a reply body that is not text, a request body that cannot be
// produced. They reach callers as they are, never as an AppError. (A body
// holding a number JSON cannot carry fails with JsonEncodeError.)

#include <stdexcept>
#include <string>

class GatewayUrlError : public std::runtime_error {
public:
    enum class Code { badURL, cannotDecodeRawData, cannotParseResponse };

    GatewayUrlError(Code code, const std::string& description) : std::runtime_error(description), m_code(code) {}

    Code code() const { return m_code; }
    std::string description() const { return what(); }

    static GatewayUrlError badUrl() { return {Code::badURL, "The URL of the request could not be formed."}; }

private:
    Code m_code;
};
