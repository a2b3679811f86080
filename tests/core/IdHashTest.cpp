#include "core/IdHash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <unordered_set>

namespace {

constexpr int kIds = 10000;

// Ids that differ only in their last group, chosen so that a hash folding the
// id's fields with XOR cancels what differs: the counter goes into the
// group's first two bytes and, again, into its last two.
QUuid foldedAway(int n) {
    const QString k = QStringLiteral("%1").arg(n & 0xFFFF, 4, 16, QLatin1Char('0'));
    return QUuid::fromString(QStringLiteral("1b4e28ba-2fa1-41d2-883f-") + k + QStringLiteral("0000") + k);
}

// Ids counting up in their last group.
QUuid counted(int n) {
    return QUuid::fromString(QStringLiteral("1b4e28ba-2fa1-41d2-883f-%1").arg(n, 12, 16, QLatin1Char('0')));
}

// The largest number of ids that share a bucket of a table with `buckets`
// buckets (a power of two, as QHash and many others index them).
std::size_t fullestBucket(const std::vector<std::size_t>& hashes, std::size_t buckets) {
    std::map<std::size_t, std::size_t> load;
    std::size_t fullest = 0;
    for (const std::size_t h : hashes) {
        fullest = std::max(fullest, ++load[h & (buckets - 1)]);
    }
    return fullest;
}

TEST(IdHash, IdsThatDifferOnlyInTheirLastGroupSpreadOverTheBuckets) {
    struct Case {
        const char* name;
        QUuid (*make)(int);
    };
    for (const Case& c : {Case{"folded away", &foldedAway}, Case{"counted", &counted}}) {
        std::vector<std::size_t> hashes;
        std::unordered_set<QUuid, IdHasher> ids;
        for (int n = 0; n < kIds; ++n) {
            ids.insert(c.make(n));
            hashes.push_back(idHash(c.make(n)));
        }
        ASSERT_EQ(ids.size(), std::size_t(kIds)) << c.name << ": the ids are distinct";
        EXPECT_EQ(std::unordered_set<std::size_t>(hashes.begin(), hashes.end()).size(), std::size_t(kIds))
            << c.name;
        // 10,000 ids in 16,384 buckets: a seeded hash puts a handful in the
        // fullest; a folding one puts them all in one.
        EXPECT_LE(fullestBucket(hashes, 16384), 12u) << c.name;
        EXPECT_LE(fullestBucket(hashes, 1024), 40u) << c.name;
    }
}

// Every byte counts: changing any one of the 16 changes the hash.
TEST(IdHash, EachOfTheSixteenBytesChangesTheHash) {
    const QUuid base = counted(1);
    const std::size_t before = idHash(base);
    for (std::size_t byte = 0; byte < 16; ++byte) {
        for (const unsigned char flip : {0x01, 0x80}) {
            std::array<unsigned char, 16> raw{};
            std::memcpy(raw.data(), &base, 16);
            raw[byte] ^= flip;
            QUuid changed;
            std::memcpy(&changed, raw.data(), 16);
            EXPECT_NE(idHash(changed), before) << "byte " << byte << ", bit " << int(flip);
        }
    }
}

// A QUuid goes in and out of the Qt containers as it is.
TEST(IdHash, QtContainersKeyedByIdsFindWhatWasPutIn) {
    IdSet set;
    IdMap<int> map;
    for (int n = 0; n < 100; ++n) {
        set.insert(foldedAway(n));
        map.insert(foldedAway(n), n);
    }
    EXPECT_EQ(set.size(), 100);
    for (int n = 0; n < 100; ++n) {
        EXPECT_TRUE(set.contains(foldedAway(n)));
        EXPECT_EQ(map.value(foldedAway(n), -1), n);
    }
    EXPECT_FALSE(set.contains(foldedAway(100)));
    EXPECT_EQ(map.value(counted(5), -1), -1);
    for (const QUuid& id : set) {
        EXPECT_TRUE(map.contains(id));
    }
}

// Every hash of an id is taken with the process's seed (random per process
// unless QT_HASH_SEED fixes it), so nobody outside can choose ids that
// collide; a given seed is used as it is.
TEST(IdHash, HashesWithTheProcessSeed) {
    if (qEnvironmentVariableIsSet("QT_HASH_SEED")) {
        GTEST_SKIP() << "the environment fixes the process seed";
    }
    const QHashSeed seed = QHashSeed::globalSeed();
    const QUuid ids[] = {counted(0), counted(1), foldedAway(7), QUuid()};
    for (const QUuid& id : ids) {
        const std::string text = id.toString(QUuid::WithoutBraces).toStdString();
        EXPECT_EQ(idHash(id), idHash(id, seed));
        EXPECT_NE(idHash(id), idHash(id, 0));
        EXPECT_EQ(IdHasher{}(id), idHash(id, seed));
        EXPECT_EQ(qHash(IdKey(id), seed), idHash(id, seed));
        EXPECT_EQ(idHash(std::string_view(text)), idHash(std::string_view(text), seed));
        EXPECT_NE(idHash(std::string_view(text)), idHash(std::string_view(text), 0));
        EXPECT_EQ(IdHasher{}(text), idHash(std::string_view(text), seed));
        // The gateway's ids as texts of Qt's.
        const QString qtText = QString::fromStdString(text);
        EXPECT_EQ(IdHasher{}(qtText), idHash(QStringView(qtText), seed));
        EXPECT_NE(idHash(QStringView(qtText)), idHash(QStringView(qtText), 0));
        EXPECT_NE(idHash(id, 1), idHash(id, 2));
    }
}

} // namespace
