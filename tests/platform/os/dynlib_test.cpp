#include "platform/os/dynlib.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The C math library is on every system this builds on.
constexpr char kMathLibrary[] = "libm.so.6";

}  // namespace

TEST(DynLibTest, LoadsLooksUpAndCallsAnExportedFunction) {
    TLibraryHandle library = LoadDynamicLibrary(kMathLibrary);
    ASSERT_NE(library, nullptr) << LastLibraryErrorText();
    EXPECT_TRUE(LastLibraryErrorText().empty());
    auto cosine = reinterpret_cast<double (*)(double)>(GetLibrarySymbol(library, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);

    // A missing symbol answers null with the system's text naming it; the
    // next success clears the text.
    EXPECT_EQ(GetLibrarySymbol(library, "NoSuchEntryPoint"), nullptr);
    EXPECT_NE(LastLibraryErrorText().find("NoSuchEntryPoint"), std::string::npos)
        << LastLibraryErrorText();
    EXPECT_NE(GetLibrarySymbol(library, "sin"), nullptr);
    EXPECT_TRUE(LastLibraryErrorText().empty());
    EXPECT_TRUE(FreeDynamicLibrary(library));
}

TEST(DynLibTest, FailuresAnswerNullWithText) {
    const std::string missing = "/nonexistent/folder/libnothing.so";
    EXPECT_EQ(LoadDynamicLibrary(missing), nullptr);
    EXPECT_NE(LastLibraryErrorText().find("libnothing.so"), std::string::npos)
        << LastLibraryErrorText();

    // An empty name would give the program itself: refused.
    EXPECT_EQ(LoadDynamicLibrary(""), nullptr);
    EXPECT_FALSE(LastLibraryErrorText().empty());

    // A file that is no library.
    EXPECT_EQ(LoadDynamicLibrary("/proc/self/status"), nullptr);
    EXPECT_FALSE(LastLibraryErrorText().empty());

    EXPECT_EQ(GetLibrarySymbol(nullptr, "cos"), nullptr);
    EXPECT_FALSE(LastLibraryErrorText().empty());
    EXPECT_FALSE(FreeDynamicLibrary(nullptr));
}
