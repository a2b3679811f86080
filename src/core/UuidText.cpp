#include "core/UuidText.h"

#include <QByteArrayView>

#include <array>
#include <cstdint>

namespace {

// The value of each hexadecimal digit, either case; -1 for every other byte.
constexpr std::array<signed char, 256> kHexValue = [] {
    std::array<signed char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[std::size_t(c)] = c >= '0' && c <= '9'   ? static_cast<signed char>(c - '0')
                                : c >= 'a' && c <= 'f' ? static_cast<signed char>(c - 'a' + 10)
                                : c >= 'A' && c <= 'F' ? static_cast<signed char>(c - 'A' + 10)
                                                       : static_cast<signed char>(-1);
    }
    return table;
}();

} // namespace

namespace uuidtext {

std::optional<QUuid> parse(std::string_view text) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
        return std::nullopt;
    }
    static constexpr std::uint8_t kPairAt[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    std::array<unsigned char, 16> bytes{};
    for (std::size_t i = 0; i < 16; ++i) {
        const int high = kHexValue[static_cast<unsigned char>(text[kPairAt[i]])];
        const int low = kHexValue[static_cast<unsigned char>(text[kPairAt[i] + 1])];
        if ((high | low) < 0) {
            return std::nullopt;
        }
        bytes[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), 16));
}

std::string upper(const QUuid& id) {
    // Straight from the fields.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out(36, '-');
    std::size_t at = 0;
    auto put = [&](std::uint64_t value, int digits) {
        for (int i = digits - 1; i >= 0; --i) {
            out[at + std::size_t(i)] = kHex[value & 0xf];
            value >>= 4;
        }
        at += std::size_t(digits) + 1;
    };
    put(id.data1, 8);
    put(id.data2, 4);
    put(id.data3, 4);
    put((std::uint64_t(id.data4[0]) << 8) | id.data4[1], 4);
    std::uint64_t node = 0;
    for (int i = 2; i < 8; ++i) {
        node = (node << 8) | id.data4[i];
    }
    put(node, 12);
    return out;
}

} // namespace uuidtext
