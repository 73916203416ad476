// Loading a shared library at run time: symbols, failures with the loader's
// text, moving and closing. The zlib library serves as a library that is
// always there (the product links it too).
#include <gtest/gtest.h>

#include <utility>

#include "platform/DynamicLibrary.h"
#include "support/TestSupport.h"

namespace bw::platform {
namespace {

constexpr const char* kZlib = "libz.so.1";

TEST(DynamicLibrary, ResolvesExportsAndNothingElse) {
    DynamicLibrary library;
    std::string why;
    ASSERT_TRUE(library.Open(kZlib, &why)) << why;
    EXPECT_TRUE(library.IsOpen());
    EXPECT_NE(library.Symbol("crc32"), nullptr);
    EXPECT_EQ(library.Symbol("NoSuchExportAnywhere"), nullptr);
    library.Close();
    EXPECT_FALSE(library.IsOpen());
    EXPECT_EQ(library.Symbol("crc32"), nullptr) << "a closed library resolves nothing";
}

TEST(DynamicLibrary, AFailedOpenGivesTheLoadersTextAndStaysClosed) {
    test::TempDir dir;
    test::WriteFile(dir / "fake.so", "not a shared object");
    DynamicLibrary library;
    std::string why;
    EXPECT_FALSE(library.Open(dir / "fake.so", &why));
    EXPECT_NE(why.find("fake.so"), std::string::npos) << why;
    EXPECT_FALSE(library.IsOpen());
    why.clear();
    EXPECT_FALSE(library.Open(dir / "missing.so", &why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(library.Open(dir / "missing.so")) << "the text is optional";
}

TEST(DynamicLibrary, MovingHandsTheLibraryOver) {
    DynamicLibrary first;
    ASSERT_TRUE(first.Open(kZlib));
    DynamicLibrary second(std::move(first));
    EXPECT_FALSE(first.IsOpen());
    EXPECT_NE(second.Symbol("crc32"), nullptr);
    DynamicLibrary third;
    third = std::move(second);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_NE(third.Symbol("crc32"), nullptr);
}

}  // namespace
}  // namespace bw::platform
