#include "core/OnDemandLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

TEST(OnDemandLibrary, ResolvesASystemLibrarysFunctionFromAnyThread) {
    OnDemandLibrary libc("libc.so.6");
    std::vector<std::thread> threads;
    std::vector<int> lengths(8, -1);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            decltype(&std::strlen) length = nullptr;
            if (libc.resolve(length, "strlen")) {
                lengths[i] = static_cast<int>(length("on demand"));
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (int length : lengths) {
        EXPECT_EQ(length, 9);
    }
    EXPECT_TRUE(libc.error().empty());
}

TEST(OnDemandLibrary, SaysWhichLibraryOrFunctionIsMissing) {
    OnDemandLibrary absent("libcorvenal-absent.so.0");
    void (*function)() = nullptr;
    EXPECT_FALSE(absent.open());
    EXPECT_FALSE(absent.resolve(function, "anything"));
    EXPECT_EQ(function, nullptr);
    EXPECT_NE(absent.error().find("libcorvenal-absent.so.0 could not be loaded"), std::string::npos)
        << absent.error();

    OnDemandLibrary libc("libc.so.6");
    EXPECT_FALSE(libc.resolve(function, "corvenal_no_such_function"));
    EXPECT_EQ(libc.error(), "libc.so.6 lacks corvenal_no_such_function");
}
