// The file cipher: the PC1 engine against an independent re-implementation and
// fixed known answers, and the "WENC" container (layout, round trips, damaged
// and hostile inputs, destinations that appear only when complete).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "config/CipherKeys.h"
#include "config/EncryptPC1.h"
#include "support/TestSupport.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// A second PC1, written in the register style of the published code (ax, bx,
// cx, dx swaps, a signed char key array) rather than the engine's reduced
// formulas, so that both would have to be wrong in the same way to agree.

uint16_t Mul(uint16_t a, uint16_t b) {
    // Multiplies in 32 bits and keeps the low 16, so the product wraps modulo 65536 like a 16-bit
    // register (0x0100 * 0x0100 gives 0). Multiplying the uint16_t values directly would promote
    // them to int, and 0xFFFF * 0xFFFF overflows a signed int.
    return static_cast<uint16_t>(static_cast<uint32_t>(a) * b);
}

// Holds the cipher state from construction onward, and every enciphered byte changes it. One
// instance therefore serves one message only, so the tests build a fresh instance for each Encrypt
// or Decrypt call.
class ReferencePc1 {
public:
    explicit ReferencePc1(const std::string& password) {
        std::string text = password.empty() ? cipher_keys::kDefaultKeyText : password;
        // The whole password is folded into one byte by XOR-ing its characters, and only that byte
        // reaches the key here. Passwords whose bytes XOR to the same value, such as "ab" and
        // "ba", give identical keys in this implementation.
        unsigned char x = 0;
        for (unsigned char c : text)
            x ^= c;
        // Each of the 16 key bytes is the base key byte XOR the folded byte. They are stored as
        // signed char, so values above 127 become negative in the arithmetic of Assemble.
        for (int n = 0; n < 16; ++n)
            cle[n] = static_cast<signed char>(cipher_keys::kBaseKey[n] ^ x);
    }

    // Takes the data by value and returns the enciphered copy. For each byte, Assemble first
    // derives 16 bits from the current key, and their two halves XOR-ed together form the
    // keystream byte.
    Bytes Encrypt(Bytes data) {
        for (auto& byte : data) {
            Assemble();
            uint16_t cfc = inter >> 8;
            uint16_t cfd = inter & 255;
            // The plain byte is mixed into every key byte before it is enciphered, so each later
            // keystream byte depends on all earlier plain text. KeyEvolvesWithThePlainText relies
            // on this.
            for (auto& k : cle)
                k = static_cast<signed char>(k ^ byte);
            byte = static_cast<uint8_t>(byte ^ (cfc ^ cfd));
        }
        return data;
    }

    Bytes Decrypt(Bytes data) {
        for (auto& byte : data) {
            Assemble();
            uint16_t cfc = inter >> 8;
            uint16_t cfd = inter & 255;
            // Reverses the order used by Encrypt: the plain byte is recovered first and then mixed
            // into the key. Both directions therefore evolve the key with the same plain bytes and
            // stay in step.
            byte = static_cast<uint8_t>(byte ^ (cfc ^ cfd));
            for (auto& k : cle)
                k = static_cast<signed char>(k ^ byte);
        }
        return data;
    }

private:
    // Forms eight 16-bit words from consecutive key byte pairs, each chained by XOR to the
    // previous x1a0 word, runs Code on each, and XORs the eight results into inter. Resetting i to
    // 0 at the end makes the next byte's round start again at x1a0[0].
    void Assemble() {
        // Computed in int with signed key bytes before truncation. For cle[0] = 1 and cle[1] = -1
        // this gives 256 - 1 = 0x00FF, whereas unsigned bytes (1 and 0xFF) would give 0x01FF.
        x1a0[0] = static_cast<uint16_t>(cle[0] * 256 + cle[1]);
        Code();
        inter = res;
        for (int j = 1; j < 8; ++j) {
            // x1a0[j - 1] has just been rewritten by the previous Code call, so the chain uses the
            // updated word, not the one from the last byte.
            x1a0[j] = static_cast<uint16_t>(x1a0[j - 1] ^ (cle[2 * j] * 256 + cle[2 * j + 1]));
            Code();
            inter = inter ^ res;
        }
        i = 0;
    }

    // One step on word x1a0[i]. si and x1a2 persist across steps and across bytes, so the result
    // depends on everything processed so far. The step writes the word back, updates x1a2, leaves
    // its output in res and advances i.
    void Code() {
        uint16_t ax, bx, cx, dx, tmp;
        dx = static_cast<uint16_t>(x1a2 + i);
        ax = x1a0[i];
        cx = 0x015a;
        bx = 0x4e35;
        // These two swaps leave the current word in si, the sum x1a2 + i in ax, and the previous
        // si in dx for the final addition.
        tmp = ax, ax = si, si = tmp;
        tmp = ax, ax = dx, dx = tmp;
        if (ax != 0)
            ax = Mul(ax, bx);
        tmp = ax, ax = cx, cx = tmp;
        if (ax != 0) {
            ax = Mul(ax, si);
            cx = static_cast<uint16_t>(ax + cx);
        }
        // After this swap si keeps the product formed from the word, which carries into the next
        // Code call, and ax holds the word again for the last multiplication.
        tmp = ax, ax = si, si = tmp;
        ax = Mul(ax, bx);
        dx = static_cast<uint16_t>(cx + dx);
        ax = static_cast<uint16_t>(ax + 1);
        // x1a2 keeps this sum and x1a0[i] keeps ax + 1 for the next round, while res (their XOR)
        // is what Assemble accumulates.
        x1a2 = dx;
        x1a0[i] = ax;
        res = ax ^ dx;
        i = static_cast<uint16_t>(i + 1);
    }

    signed char cle[16];
    // Zeroed for each new instance. Only cle depends on the password.
    uint16_t x1a0[8] = {};
    uint16_t si = 0, x1a2 = 0, i = 0, res = 0, inter = 0;
};

// mt19937 output is fixed by the standard for a given seed, so each seed yields the same bytes on
// every platform and failures repeat. Each 32-bit draw is truncated to its low byte.
Bytes RandomBytes(size_t length, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes data(length);
    for (auto& b : data)
        b = static_cast<uint8_t>(random());
    return data;
}

Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// ---------------------------------------------------------------------------
// Engine

// Fixed answers: they pin the algorithm and the built-in keys together, so a
// change of either (which would make every deployed file unreadable) fails here.
TEST(Pc1Engine, KnownAnswers) {
    // The same engine serves both passwords; StateStartsAfreshForEveryBuffer shows that no state
    // carries between calls.
    C_EncryptPC1 engine;
    const Bytes stationAnswer = {0xBA, 0x28, 0x0B, 0xC3, 0xE4, 0x45, 0x2D, 0x99, 0x4C,
                                 0x34, 0x4A, 0x87, 0xDA, 0x66, 0xF2, 0xB6, 0x27, 0x4B,
                                 0x69, 0xEE, 0x27, 0x5B, 0x45, 0x9D, 0x3D, 0x8C, 0xD8,
                                 0xA7, 0x48, 0x94, 0x67, 0x48, 0x53, 0x6A};
    Bytes plain = ToBytes("Burnwright known answer 0123456789");
    EXPECT_EQ(engine.Encrypt(plain, kStationPassword), stationAnswer);
    // The engine and the reference must both reproduce the fixed bytes, so neither can drift
    // alone.
    EXPECT_EQ(ReferencePc1(kStationPassword).Encrypt(plain), stationAnswer);

    const Bytes defaultAnswer = {0x8A, 0x2F, 0x9D, 0x21, 0x8A, 0x96, 0xCF, 0xA9, 0x82, 0xB3,
                                 0x99, 0x37, 0xAB, 0x18, 0x1D, 0x1D, 0x50, 0x32, 0x00, 0x29,
                                 0xD2, 0x11, 0xB7, 0xAA, 0xE6, 0xBD, 0x8E, 0x32, 0x19};
    Bytes steps;
    // Values 0, 9, …, 252: 29 bytes, matching the 29 bytes of defaultAnswer, enciphered under the
    // empty-password default.
    for (int b = 0; b < 256; b += 9)
        steps.push_back(static_cast<uint8_t>(b));
    EXPECT_EQ(engine.Encrypt(steps, ""), defaultAnswer);
}

TEST(Pc1Engine, AgreesWithReferenceOnRandomInput) {
    C_EncryptPC1 engine;
    // A fixed seed makes all 200 rounds reproducible. Passwords are 0 to 11 arbitrary bytes,
    // including NUL and the empty string, and plain texts are 0 to 299 bytes.
    std::mt19937 random(20240611);
    for (int round = 0; round < 200; ++round) {
        std::string password(random() % 12, '\0');
        for (auto& c : password)
            c = static_cast<char>(random());
        Bytes plain = RandomBytes(random() % 300, static_cast<uint32_t>(random()));
        Bytes cipher = engine.Encrypt(plain, password);
        // ASSERT stops at the first mismatch, and the streamed round number identifies which draw
        // failed.
        ASSERT_EQ(cipher, ReferencePc1(password).Encrypt(plain)) << "round " << round;
        ASSERT_EQ(engine.Decrypt(cipher, password), plain) << "round " << round;
        ASSERT_EQ(ReferencePc1(password).Decrypt(cipher), plain) << "round " << round;
    }
}

struct BufferCase {
    const char* name;
    size_t length;
};

// Found by gtest so that a failing parameter prints as its name instead of as raw bytes.
void PrintTo(const BufferCase& c, std::ostream* os) {
    *os << c.name;
}

class Pc1BufferRoundTrip : public ::testing::TestWithParam<BufferCase> {};

TEST_P(Pc1BufferRoundTrip, DecipherGivesThePlainTextBack) {
    C_EncryptPC1 engine;
    Bytes plain = RandomBytes(GetParam().length, 7);
    // Each size is run under both the station password and the empty password.
    for (const std::string& password : {std::string(kStationPassword), std::string()}) {
        Bytes data = plain;
        engine.EncryptBuffer(data.data(), data.size(), password);
        // The inequality is checked only for buffers longer than 16 bytes. An empty buffer cannot
        // change, and a single byte can encipher to its own value by chance.
        if (data.size() > 16) {
            EXPECT_NE(data, plain);
        }
        engine.DecryptBuffer(data.data(), data.size(), password);
        EXPECT_EQ(data, plain) << "password '" << password << "'";
    }
}

// The third argument names each instance after its case; gtest requires these names to be valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(Sizes, Pc1BufferRoundTrip,
                         ::testing::Values(BufferCase{"Empty", 0}, BufferCase{"OneByte", 1},
                                           BufferCase{"HundredKiB", 100 * 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

// Encrypting other data under another password in between must not alter the later result, so the
// engine has to rebuild its state on each call.
TEST(Pc1Engine, StateStartsAfreshForEveryBuffer) {
    C_EncryptPC1 engine;
    Bytes plain = RandomBytes(500, 3);
    Bytes first = engine.Encrypt(plain, kStationPassword);
    EXPECT_EQ(engine.Encrypt(plain, kStationPassword), first);
    engine.Encrypt(RandomBytes(99, 4), "other");
    EXPECT_EQ(engine.Encrypt(plain, kStationPassword), first);
}

TEST(Pc1Engine, KeyEvolvesWithThePlainText) {
    C_EncryptPC1 engine;
    Bytes a(64, 0x41);
    Bytes b = a;
    // The inputs differ only at index 10. The first ten cipher bytes must match, and byte 10 must
    // differ because its keystream is the same while its plain byte is not.
    b[10] = 0x42;
    Bytes ca = engine.Encrypt(a, kStationPassword);
    Bytes cb = engine.Encrypt(b, kStationPassword);
    EXPECT_TRUE(std::equal(ca.begin(), ca.begin() + 11, cb.begin()) == false);
    EXPECT_TRUE(std::equal(ca.begin(), ca.begin() + 10, cb.begin()));
    // Every later byte runs under a different key.
    int differing = 0;
    // The 53 bytes from index 11 on run under keys that already absorbed the changed byte. A match
    // by chance has odds of about 1 in 256, so more than 40 must differ.
    for (size_t n = 11; n < ca.size(); ++n)
        differing += ca[n] != cb[n];
    EXPECT_GT(differing, 40);
}

TEST(Pc1Engine, EmptyPasswordUsesTheDefaultKeyText) {
    C_EncryptPC1 engine;
    Bytes plain = RandomBytes(40, 5);
    EXPECT_EQ(engine.Encrypt(plain, ""), engine.Encrypt(plain, cipher_keys::kDefaultKeyText));
    EXPECT_NE(engine.Encrypt(plain, ""), engine.Encrypt(plain, kStationPassword));
}

// ---------------------------------------------------------------------------
// Container

uint16_t Le16(const Bytes& b, size_t at) {
    // Uses at(), so a read past the end throws std::out_of_range, which gtest reports, instead of
    // reading beyond the buffer. Bytes {0x34, 0x12} give 0x1234.
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
void PutLe16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
uint16_t Masked(uint16_t v) {
    // Masked(1) = 0xFFFE ^ 0x5995 = 0xA66B. Applying it twice gives back the input, so the same
    // function both masks and unmasks.
    return static_cast<uint16_t>(~v ^ 0x5995);
}

Bytes HeaderEncipher(const Bytes& data) {
    // Header fields use a fixed key text, not the user password. Each call starts a fresh cipher,
    // so every record, name and password in the header is enciphered independently.
    return ReferencePc1(cipher_keys::kHeaderKeyText).Encrypt(data);
}
Bytes HeaderDecipher(const Bytes& data) {
    return ReferencePc1(cipher_keys::kHeaderKeyText).Decrypt(data);
}

// One header record once deciphered: a check word, a tag, and a 32-bit value split into low and
// high 16-bit halves, all little-endian.
struct Record {
    uint16_t check, tag;
    uint32_t value;
};

// Reads one record at `at` with the reference engine and plain byte arithmetic.
Record ParseRecord(const Bytes& file, size_t at) {
    // Deciphers exactly the 8 bytes of one record from a fresh state, which matches Rec
    // enciphering each record on its own.
    Bytes r = HeaderDecipher(Bytes(file.begin() + at, file.begin() + at + 8));
    return {Le16(r, 0), Le16(r, 2), static_cast<uint32_t>(Le16(r, 4) | (Le16(r, 6) << 16))};
}

// Builds container headers field by field, damaged ones included.
class ContainerBuilder {
public:
    // Every container starts with the four ASCII bytes WENC, which stay unenciphered.
    ContainerBuilder() { bytes_ = ToBytes("WENC"); }
    ContainerBuilder& Rec(uint16_t tag, uint32_t value, int checkError = 0) {
        auto low = static_cast<uint16_t>(value), high = static_cast<uint16_t>(value >> 16);
        Bytes r;
        // The check word makes check + tag + low + high equal 0 modulo 65536. For tag 256 and
        // value 5 it is 0xFEFB, and 0xFEFB + 256 + 5 = 0x10000. A nonzero checkError breaks the
        // sum on purpose.
        PutLe16(r, static_cast<uint16_t>(-(tag + low + high) + checkError));
        PutLe16(r, tag);
        PutLe16(r, low);
        PutLe16(r, high);
        return Raw(HeaderEncipher(r));
    }
    ContainerBuilder& Word(uint16_t v) {
        PutLe16(bytes_, v);
        return *this;
    }
    ContainerBuilder& Hidden(const std::string& text) { return Raw(HeaderEncipher(ToBytes(text))); }
    ContainerBuilder& Raw(const Bytes& b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    ContainerBuilder& Password(const std::string& p) {
        // A password entry is a 513 record whose value covers the 2-byte masked length plus the
        // password bytes, so "pass-1" gives 8.
        return Rec(513, static_cast<uint32_t>(p.size() + 2))
            .Word(Masked(static_cast<uint16_t>(p.size())))
            .Hidden(p);
    }
    ContainerBuilder& Body(const Bytes& plain, const std::string& password) {
        // The length record holds the plain size, and the body that follows is enciphered with the
        // user password as one continuous stream.
        return Rec(257, static_cast<uint32_t>(plain.size()))
            .Raw(ReferencePc1(password).Encrypt(plain));
    }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

class CipherFiles : public ::testing::Test {
protected:
    // Every test gets its own temporary directory, so Listing sees only files that the test or the
    // cipher created.
    std::string Path(const std::string& name) const { return dir_ / name; }
    std::string Write(const std::string& name, const Bytes& content) {
        test::WriteBytes(Path(name), content);
        return Path(name);
    }
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        // Directory order is unspecified, so the names are sorted before they are compared.
        for (const auto& e : fs::directory_iterator(dir_.path())) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir dir_;
    C_EncryptNewPC1 cipher_;
};

struct FileCase {
    const char* name;
    size_t length;
    const char* password;
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class ContainerRoundTrip : public CipherFiles, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ContainerRoundTrip, DecipheredFileEqualsThePlainFile) {
    const FileCase& c = GetParam();
    Bytes plain = RandomBytes(c.length, 11);
    std::string in = Write("plain.ini", plain);
    // A sealed.cfg that is not exactly a valid container would fail either IsEncrypted or the
    // decipher step.
    ASSERT_EQ(cipher_.EncryptFile(in, Path("sealed.cfg"), c.password), kCipherOk);
    EXPECT_TRUE(cipher_.IsEncrypted(Path("sealed.cfg")));
    ASSERT_EQ(cipher_.DecryptFile(Path("sealed.cfg"), Path("back.ini"), c.password), kCipherOk);
    EXPECT_EQ(test::ReadBytes(Path("back.ini")), plain);
    // The listing shows that neither operation leaves extra or temporary files behind.
    EXPECT_EQ(Listing(), (std::vector<std::string>{"back.ini", "plain.ini", "sealed.cfg"}));
}

INSTANTIATE_TEST_SUITE_P(
    Files, ContainerRoundTrip,
    ::testing::Values(FileCase{"EmptyFile", 0, "QZR40736"}, FileCase{"OneByte", 1, "QZR40736"},
                      FileCase{"HundredKiBAcrossBlocks", 100 * 1024, "QZR40736"},
                      FileCase{"EmptyPassword", 300, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CipherFiles, HeaderHoldsNameCountPasswordAndLengthInOrder) {
    Bytes plain = RandomBytes(1234, 12);
    std::string in = Write("Writer.ini", plain);
    ASSERT_EQ(cipher_.EncryptFile(in, Path("out.cfg"), "pass-1"), kCipherOk);
    Bytes file = test::ReadBytes(Path("out.cfg"));
    ASSERT_EQ(std::string(file.begin(), file.begin() + 4), "WENC");

    size_t at = 4;
    std::vector<uint16_t> tags;
    // Reads the record at the current offset, moves past its 8 bytes, checks that its check sum is
    // zero and records the tag for the order check.
    auto next = [&] {
        Record r = ParseRecord(file, at);
        at += 8;
        EXPECT_EQ(static_cast<uint16_t>(r.check + r.tag + (r.value & 0xFFFF) + (r.value >> 16)), 0)
            << "record with tag " << r.tag;
        tags.push_back(r.tag);
        return r;
    };
    Record name = next();
    // The name record's value is the length of "Writer.ini", and the 10 enciphered name bytes
    // follow it.
    EXPECT_EQ(name.value, 10u);
    EXPECT_EQ(HeaderDecipher(Bytes(file.begin() + at, file.begin() + at + 10)),
              ToBytes("Writer.ini"));
    at += name.value;
    // The count record's value 2 covers one masked word, and a count of 1 masks to 0xA66B.
    EXPECT_EQ(next().value, 2u);
    EXPECT_EQ(Le16(file, at), Masked(1));
    EXPECT_EQ(Le16(file, at), 0xA66B);
    at += 2;
    EXPECT_EQ(next().value, 8u);
    // The entry begins with the masked password length 6, followed by the 6 enciphered password
    // bytes.
    EXPECT_EQ(Le16(file, at), Masked(6));
    EXPECT_EQ(HeaderDecipher(Bytes(file.begin() + at + 2, file.begin() + at + 8)),
              ToBytes("pass-1"));
    at += 8;
    EXPECT_EQ(next().value, plain.size());
    EXPECT_EQ(tags, (std::vector<uint16_t>{256, 512, 513, 257}));
    // The body follows the length record directly and runs exactly to the end of the file, with no
    // trailer.
    ASSERT_EQ(file.size() - at, plain.size());
    EXPECT_EQ(ReferencePc1("pass-1").Decrypt(Bytes(file.begin() + at, file.end())), plain);

    CipherContainerInfo info;
    ASSERT_EQ(cipher_.ReadHeader(Path("out.cfg"), info), kCipherOk);
    EXPECT_EQ(info.name, "Writer.ini");
    EXPECT_EQ(info.passwords, std::vector<std::string>{"pass-1"});
    EXPECT_EQ(info.plainLength, plain.size());
    // The walk ends at 4 + (8 + 10) + (8 + 2) + (8 + 8) + 8 = 56, which is where ReadHeader must
    // place the body.
    EXPECT_EQ(info.bodyOffset, at);
}

TEST_F(CipherFiles, SamePlainFileTwiceGivesIdenticalBytes) {
    std::string in = Write("a.ini", RandomBytes(5000, 13));
    ASSERT_EQ(cipher_.EncryptFile(in, Path("one"), kStationPassword), kCipherOk);
    ASSERT_EQ(cipher_.EncryptFile(in, Path("two"), kStationPassword), kCipherOk);
    // The output depends only on the input file, its name and the password; the second run
    // reproduces it byte for byte.
    EXPECT_EQ(test::ReadBytes(Path("one")), test::ReadBytes(Path("two")));
}

TEST_F(CipherFiles, BuilderMatchesTheWriter) {
    // Guards the builder used for the damaged-header cases below.
    Bytes plain = RandomBytes(77, 14);
    std::string in = Write("x.ini", plain);
    ASSERT_EQ(cipher_.EncryptFile(in, Path("x.cfg"), "pw"), kCipherOk);
    // Because these bytes equal the writer's output, each damaged case built below differs from a
    // real file only in the field it damages.
    Bytes built = ContainerBuilder()
                      .Rec(256, 5)
                      .Hidden("x.ini")
                      .Rec(512, 2)
                      .Word(Masked(1))
                      .Password("pw")
                      .Body(plain, "pw")
                      .bytes();
    EXPECT_EQ(test::ReadBytes(Path("x.cfg")), built);
}

TEST_F(CipherFiles, WrongPasswordIsRefusedAndCreatesNothing) {
    std::string in = Write("a.ini", ToBytes("[Main]\nVersion=1\n"));
    ASSERT_EQ(cipher_.EncryptFile(in, Path("a.cfg"), kStationPassword), kCipherOk);
    Write("old.ini", ToBytes("previous"));
    // A rejected password must leave an existing destination untouched and must not create a new
    // one. The empty password gets no special treatment while the header lists a password.
    EXPECT_EQ(cipher_.DecryptFile(Path("a.cfg"), Path("old.ini"), "QZR40737"), kCipherBadPassword);
    EXPECT_EQ(cipher_.DecryptFile(Path("a.cfg"), Path("new.ini"), ""), kCipherBadPassword);
    EXPECT_EQ(test::ReadFile(Path("old.ini")), "previous");
    EXPECT_EQ(Listing(), (std::vector<std::string>{"a.cfg", "a.ini", "old.ini"}));
}

TEST_F(CipherFiles, PasswordListIsReported) {
    std::string in = Write("a.ini", ToBytes("abc"));
    ASSERT_EQ(cipher_.EncryptFile(in, Path("a.cfg"), "secret"), kCipherOk);
    // The list is seeded with a stale entry to show that ListPasswords replaces its contents and
    // does not append.
    std::vector<std::string> list = {"stale"};
    ASSERT_EQ(cipher_.ListPasswords(Path("a.cfg"), list), kCipherOk);
    EXPECT_EQ(list, std::vector<std::string>{"secret"});
    EXPECT_EQ(cipher_.ListPasswords(in, list), kCipherNotEncrypted);
    // A plain file also clears the list, even though it is reported as kCipherNotEncrypted.
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(cipher_.ListPasswords(Path("missing"), list), kCipherSourceOpenFailed);
}

// Hand-built containers, sound and damaged.
struct HeaderCase {
    const char* name;
    Bytes file;
    const char* password;
    int expected;
};

const Bytes kPlain = ToBytes("[Main]\nVersion=1.00.000\n");

// Magic, name and a count of one: what a sound header starts with.
ContainerBuilder Start() {
    ContainerBuilder b;
    b.Rec(256, 5).Hidden("a.ini").Rec(512, 2).Word(Masked(1));
    return b;
}

std::vector<HeaderCase> HeaderCases() {
    Bytes sound = Start().Password("pw").Body(kPlain, "pw").bytes();
    Bytes badCheck = ContainerBuilder()
                         .Rec(256, 5, 1)
                         .Hidden("a.ini")
                         .Rec(512, 2)
                         .Word(Masked(1))
                         .Password("pw")
                         .Body(kPlain, "pw")
                         .bytes();
    // Dropping or adding one byte at the end must both be refused, so the body has to match its
    // recorded length exactly.
    Bytes truncated(sound.begin(), sound.end() - 1);
    Bytes extended = sound;
    extended.push_back(0x00);
    // Has a password entry but no 257 length record and no body.
    Bytes noEnd = Start().Password("pw").bytes();
    return {
        {"SoundFileIsAccepted", sound, "pw", kCipherOk},
        {"PlainTextIsNotEnciphered", kPlain, "pw", kCipherNotEncrypted},
        {"FileShorterThanTheMagic", ToBytes("WEN"), "pw", kCipherNotEncrypted},
        {"MagicAlone", ToBytes("WENC"), "pw", kCipherNotEncrypted},
        {"WrongCheckWord", badCheck, "pw", kCipherNotEncrypted},
        {"BodyShorterThanItsLength", truncated, "pw", kCipherNotEncrypted},
        {"BodyLongerThanItsLength", extended, "pw", kCipherNotEncrypted},
        {"HeaderWithoutLengthRecord", noEnd, "pw", kCipherNotEncrypted},
        {"RecordCutShort", Bytes(sound.begin(), sound.begin() + 9), "pw", kCipherNotEncrypted},
        {"NameRunsPastTheEnd", ContainerBuilder().Rec(256, 100).Hidden("a.ini").bytes(), "pw",
         kCipherNotEncrypted},
        {"NameImplausiblyLong", ContainerBuilder().Rec(256, 0x7FFFFFFF).Hidden("a.ini").bytes(),
         "pw", kCipherNotEncrypted},
        {"PasswordEntryRunsPastTheEnd",
         Start().Rec(513, 0xFFFF).Word(Masked(0xFFFD)).Hidden("pw").bytes(), "pw",
         kCipherNotEncrypted},
        {"EntryLengthDisagreesWithItsRecord",
         Start().Rec(513, 4).Word(Masked(3)).Hidden("pw").Body(kPlain, "pw").bytes(), "pw",
         kCipherNotEncrypted},
        {"CountSaysTwoButOneEntry",
         ContainerBuilder().Rec(512, 2).Word(Masked(2)).Password("pw").Body(kPlain, "pw").bytes(),
         "pw", kCipherNotEncrypted},
        {"CountRecordOfWrongSize",
         ContainerBuilder().Rec(512, 3).Word(Masked(0)).Raw({0}).Body(kPlain, "pw").bytes(), "pw",
         kCipherNotEncrypted},
        {"UnknownTagIsSkipped",
         Start().Password("pw").Rec(700, 3).Raw({1, 2, 3}).Body(kPlain, "pw").bytes(), "pw",
         kCipherOk},
        {"UnknownTagRunsPastTheEnd", Start().Rec(700, 1000).Raw({1, 2, 3}).bytes(), "pw",
         kCipherNotEncrypted},
        {"EmptyListAcceptsAnyPassword",
         ContainerBuilder().Rec(512, 2).Word(Masked(0)).Body(kPlain, "any").bytes(), "any",
         kCipherOk},
        {"SecondAcceptedPasswordIsAccepted",
         ContainerBuilder()
             .Rec(512, 2)
             .Word(Masked(2))
             .Password("first")
             .Password("second")
             .Body(kPlain, "second")
             .bytes(),
         "second", kCipherOk},
        {"PasswordIsComparedExactly", sound, "pw ", kCipherBadPassword},
    };
}

void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

class ContainerHeader : public CipherFiles, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(ContainerHeader, DecipherResult) {
    const HeaderCase& c = GetParam();
    std::string in = Write("in.cfg", c.file);
    EXPECT_EQ(cipher_.DecryptFile(in, Path("out.ini"), c.password), c.expected);
    if (c.expected == kCipherOk) {
        EXPECT_EQ(test::ReadBytes(Path("out.ini")), kPlain);
    } else {
        // Any refusal must leave only the input file, so no partial output survives.
        EXPECT_EQ(Listing(), std::vector<std::string>{"in.cfg"}) << "nothing may be left behind";
    }
}

// ValuesIn takes the vector that HeaderCases builds once when the tests are registered.
INSTANTIATE_TEST_SUITE_P(Cases, ContainerHeader, ::testing::ValuesIn(HeaderCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CipherFiles, UncreatableDestinationIsReportedAndLeavesNothing) {
    // The 70000-byte source is enciphered first, so the later calls fail only because of their
    // destinations.
    std::string in = Write("a.ini", RandomBytes(70000, 15));
    ASSERT_EQ(cipher_.EncryptFile(in, Path("a.cfg"), kStationPassword), kCipherOk);
    fs::create_directory(Path("taken"));
    auto before = Listing();
    EXPECT_EQ(cipher_.DecryptFile(Path("a.cfg"), Path("no/such/folder/a.ini"), kStationPassword),
              kCipherDestCreateFailed);
    EXPECT_EQ(cipher_.DecryptFile(Path("a.cfg"), Path("taken"), kStationPassword),
              kCipherDestCreateFailed);
    EXPECT_EQ(cipher_.EncryptFile(in, Path("taken"), kStationPassword), kCipherDestCreateFailed);
    // An empty destination path counts as uncreatable, just like a missing folder or an existing
    // directory.
    EXPECT_EQ(cipher_.DecryptFile(Path("a.cfg"), "", kStationPassword), kCipherDestCreateFailed);
    EXPECT_EQ(Listing(), before);
    // The directory stays empty, so no temporary file was created inside it on the way to failing.
    EXPECT_TRUE(fs::is_empty(Path("taken")));
}

TEST_F(CipherFiles, MissingOrUnreadableSourceIsReported) {
    fs::create_directory(Path("folder"));
    // A missing file, a directory and an empty path must all be reported as unopenable, and
    // IsEncrypted simply answers false for each.
    for (const std::string& source : {Path("missing.cfg"), Path("folder"), std::string()}) {
        EXPECT_EQ(cipher_.DecryptFile(source, Path("out"), kStationPassword),
                  kCipherSourceOpenFailed)
            << source;
        EXPECT_EQ(cipher_.EncryptFile(source, Path("out"), kStationPassword),
                  kCipherSourceOpenFailed)
            << source;
        EXPECT_FALSE(cipher_.IsEncrypted(source));
    }
    EXPECT_EQ(Listing(), std::vector<std::string>{"folder"});
}

TEST_F(CipherFiles, FileCanBeEncipheredAndDecipheredInPlace) {
    Bytes plain = RandomBytes(3000, 16);
    std::string path = Write("settings.ini", plain);
    // Source and destination are the same path in both directions. The listing afterwards shows
    // that no helper files remain.
    ASSERT_EQ(cipher_.EncryptFile(path, path, kStationPassword), kCipherOk);
    EXPECT_TRUE(cipher_.IsEncrypted(path));
    ASSERT_EQ(cipher_.DecryptFile(path, path, kStationPassword), kCipherOk);
    EXPECT_EQ(test::ReadBytes(path), plain);
    EXPECT_EQ(Listing(), std::vector<std::string>{"settings.ini"});
}

TEST_F(CipherFiles, OverlongPasswordIsRefused) {
    std::string in = Write("a.ini", ToBytes("x"));
    // The masked length is a single 16-bit word, so 0x10000 bytes is refused while 0xFFFF still
    // round-trips.
    EXPECT_EQ(cipher_.EncryptFile(in, Path("a.cfg"), std::string(0x10000, 'p')), kCipherTooLarge);
    ASSERT_EQ(cipher_.EncryptFile(in, Path("a.cfg"), std::string(0xFFFF, 'p')), kCipherOk);
    EXPECT_EQ(cipher_.DecryptFile(Path("a.cfg"), Path("b.ini"), std::string(0xFFFF, 'p')),
              kCipherOk);
    EXPECT_EQ(test::ReadFile(Path("b.ini")), "x");
}

TEST_F(CipherFiles, StreamFilesWithoutContainerMatchTheBufferCipher) {
    C_EncryptPC1 engine;
    Bytes plain = RandomBytes(150000, 17);
    std::string in = Write("plain.bin", plain);
    ASSERT_EQ(engine.EncryptFile(in, Path("enc.bin"), "k"), kCipherOk);
    // The plain engine writes no header: the file is one keystream over all 150000 bytes,
    // identical to enciphering the whole buffer at once.
    EXPECT_EQ(test::ReadBytes(Path("enc.bin")), ReferencePc1("k").Encrypt(plain));
    ASSERT_EQ(engine.DecryptFile(Path("enc.bin"), Path("dec.bin"), "k"), kCipherOk);
    EXPECT_EQ(test::ReadBytes(Path("dec.bin")), plain);
    EXPECT_EQ(engine.DecryptFile(Path("missing"), Path("x"), "k"), kCipherSourceOpenFailed);
    EXPECT_EQ(engine.EncryptFile(in, Path("no/folder/x"), "k"), kCipherDestCreateFailed);
}

struct NameCase {
    const char* name;
    const char* source;
    const char* expected;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class OutputName : public ::testing::TestWithParam<NameCase> {};

TEST_P(OutputName, ReplacesTheExtension) {
    // Only the text after the last dot of the final path component is replaced, and a name without
    // an extension gains .wmd.
    EXPECT_EQ(C_EncryptNewPC1::OutputNameFor(GetParam().source), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, OutputName,
    ::testing::Values(NameCase{"WithExtension", "dir/Writer.ini", "dir/Writer.wmd"},
                      NameCase{"WithoutExtension", "dir/Writer", "dir/Writer.wmd"},
                      NameCase{"DotInFolder", "a.b/Writer", "a.b/Writer.wmd"},
                      NameCase{"TwoDots", "pack.tar.gz", "pack.tar.wmd"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CipherResultText, NamesEveryCode) {
    // Assumes the result codes run contiguously from kCipherOk to kCipherTooLarge. 99 lies outside
    // that range and must fall back to the generic text.
    for (int code = kCipherOk; code <= kCipherTooLarge; ++code) {
        EXPECT_STRNE(CipherResultText(code), "unknown result") << code;
    }
    EXPECT_STREQ(CipherResultText(99), "unknown result");
}

}  // namespace
}  // namespace bw
