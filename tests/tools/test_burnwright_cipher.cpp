// The burnwright-cipher program: the forms the build and the operators use, its
// messages and exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "config/EncryptPC1.h"
#include "support/TestSupport.h"

namespace bw {
namespace {

// The round-trip tests compare the deciphered file with this text byte for byte, so whatever is
// written here, trailing newline included, must come back unchanged through encrypt and decrypt.
const std::string kPlain = "[Main]\nVersion=1.00.000\n[DEFAULT_UI_SHOW]\nMode=1\n";

class CipherTool : public ::testing::Test {
protected:
    void SetUp() override { test::WriteFile(dir_ / "plain.ini", kPlain); }
    // The arguments are taken by value so the "@" expansion can rewrite the copy; rfind with
    // position 0 matches only a leading "@", so an argument like "a@b" stays as written.
    test::RunResult Run(std::vector<std::string> args) {
        for (auto& a : args) {
            if (a.rfind("@", 0) == 0)
                a = dir_ / a.substr(1);  // "@name": a file in the folder
        }
        // No extra environment and the current folder are used, and the limit is 30 s instead of
        // the default 120 s.
        return test::RunProgram(test::BinPath("burnwright-cipher"), args, {}, "", 30000);
    }
    test::TempDir dir_;
};

TEST_F(CipherTool, BuildFormEnciphersWithTheStationPassword) {
    auto r = Run({"encrypt", "@plain.ini", "@burnwright.ini"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    C_EncryptNewPC1 cipher;
    // Without --password the file must be sealed with kStationPassword, which the library call
    // checks directly instead of going through the program.
    ASSERT_EQ(cipher.DecryptFile(dir_ / "burnwright.ini", dir_ / "back.ini", kStationPassword),
              kCipherOk);
    EXPECT_EQ(test::ReadFile(dir_ / "back.ini"), kPlain);
}

TEST_F(CipherTool, RoundTripWithAGivenPassword) {
    ASSERT_EQ(Run({"encrypt", "@plain.ini", "@a.cfg", "--password", "op-7"}).status, 0);
    // Without --password, decrypt also tries the station password, so a file sealed with op-7 is
    // refused with code 4 and no output file is left behind.
    auto wrong = Run({"decrypt", "@a.cfg", "@back.ini"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find(dir_ / "a.cfg"), std::string::npos) << wrong.err;
    EXPECT_NE(wrong.err.find("password is not accepted (code 4)"), std::string::npos) << wrong.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "back.ini"));

    // The "--password=VALUE" form is accepted as well as the two-word form used at encryption.
    auto right = Run({"decrypt", "@a.cfg", "@back.ini", "--password=op-7"});
    ASSERT_EQ(right.status, 0) << right.err;
    EXPECT_EQ(test::ReadFile(dir_ / "back.ini"), kPlain);
}

TEST_F(CipherTool, CheckTellsEncipheredFromPlain) {
    ASSERT_EQ(Run({"encrypt", "@plain.ini", "@a.cfg"}).status, 0);
    auto sealed = Run({"check", "@a.cfg"});
    EXPECT_EQ(sealed.status, 0);
    // The overloaded / binds tighter than +, so the expected text is the full path followed by the
    // message.
    EXPECT_EQ(sealed.out, dir_ / "a.cfg" + ": enciphered, 1 accepted password\n");

    auto plain = Run({"check", "@plain.ini"});
    // check exits 1 both for a plain file and for a missing one; only the message on standard
    // error tells the two apart.
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.out, dir_ / "plain.ini" + ": not enciphered\n");

    auto missing = Run({"check", "@missing.cfg"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot be opened"), std::string::npos) << missing.err;
}

TEST_F(CipherTool, FailuresNameTheFileAndTheCode) {
    auto notSealed = Run({"decrypt", "@plain.ini", "@out.ini"});
    EXPECT_EQ(notSealed.status, 1);
    EXPECT_NE(notSealed.err.find(dir_ / "plain.ini"), std::string::npos);
    // Decrypting a plain file must give code 6 and an output folder that does not exist must give
    // code 2, with the file named in the message.
    EXPECT_NE(notSealed.err.find("(code 6)"), std::string::npos) << notSealed.err;

    auto noFolder = Run({"encrypt", "@plain.ini", "@no/folder/out.cfg"});
    EXPECT_EQ(noFolder.status, 1);
    EXPECT_NE(noFolder.err.find("(code 2)"), std::string::npos) << noFolder.err;
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

// Deriving from CipherTool gives every usage case its own folder, its own plain.ini and the "@"
// expansion.
class CipherToolUsage : public CipherTool, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CipherToolUsage, IsRefusedWithStatusTwo) {
    auto r = Run(GetParam().args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Usage:"), std::string::npos);
    EXPECT_EQ(r.out, "");
}

// The lambda makes each case's name the test-name suffix, so names must stay letters, digits and
// underscores as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    BadCommandLines, CipherToolUsage,
    ::testing::Values(UsageCase{"NoArguments", {}},
                      UsageCase{"UnknownCommand", {"scramble", "@plain.ini", "@x"}},
                      UsageCase{"EncryptWithoutOutput", {"encrypt", "@plain.ini"}},
                      UsageCase{"DecryptWithThreeFiles", {"decrypt", "@a", "@b", "@c"}},
                      UsageCase{"PasswordWithoutValue",
                                {"encrypt", "@plain.ini", "@x", "--password"}},
                      UsageCase{"UnknownOption", {"encrypt", "@plain.ini", "@x", "--force"}},
                      UsageCase{"CheckWithPassword", {"check", "@plain.ini", "--password", "p"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Help goes to standard output with status 0, unlike usage errors, which go to standard error with
// status 2.
TEST_F(CipherTool, HelpIsPrintedOnStandardOutput) {
    auto r = Run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("burnwright-cipher encrypt IN OUT [--password P]"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace bw
