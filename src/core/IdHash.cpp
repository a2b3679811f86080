#include "core/IdHash.h"

static_assert(sizeof(QUuid) == 16, "a QUuid is its 16 bytes, without padding");

std::size_t idHash(const QUuid& id, std::size_t seed) noexcept {
    return qHashBits(&id, sizeof id, seed);
}

std::size_t idHash(std::string_view text, std::size_t seed) noexcept {
    return qHashBits(text.data(), text.size(), seed);
}

std::size_t idHash(QStringView text, std::size_t seed) noexcept {
    return qHashBits(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar), seed);
}

std::size_t idHash(const QUuid& id) noexcept {
    return idHash(id, QHashSeed::globalSeed());
}

std::size_t idHash(std::string_view text) noexcept {
    return idHash(text, QHashSeed::globalSeed());
}

std::size_t idHash(QStringView text) noexcept {
    return idHash(text, QHashSeed::globalSeed());
}
