#pragma once

// Random-looking version-4 ids from a seeded generator: the same in every
// process that makes them with the same seed.

#include <QByteArrayView>
#include <QUuid>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>

inline QUuid randomVersion4Id(std::mt19937_64& random) {
    std::array<unsigned char, 16> bytes{};
    for (std::size_t i = 0; i < 16; i += 8) {
        const std::uint64_t value = random();
        std::memcpy(bytes.data() + i, &value, 8);
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), 16));
}
