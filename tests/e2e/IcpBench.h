#pragma once
// The fixture of the ICP console runs: a bench with an ICP or ICE dongle, a
// copy of the staged station and the real executable run against them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace bw::test {

// U812H313 on its own board: CID 0x8941, PDID 0x00A3131F, 128 KiB of flash.
constexpr const char* kCid = "8941";
constexpr const char* kPdid = "00A3131F";
constexpr uint32_t kChipSize = 0x20000;

inline std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 31 + seed + (i >> 8));
    return v;
}

class IcpConsole : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Sim({bench(), "init"}).status, 0); }
    std::string bench() const { return work / "bench"; }
    RunResult Sim(std::vector<std::string> args) {
        auto r = RunProgram(test::BinPath("burnwright-sim"), args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    }
    void AttachDongle(const std::string& transport, bool locked = false) {
        std::vector<std::string> args{bench(), "attach", "icp-dongle", "--transport", transport,
                                      "--cid", kCid,     "--pdid",     kPdid};
        if (locked)
            args.push_back("--locked");
        Sim(args);
    }
    std::string MakeObj(const std::string& body, const std::vector<uint8_t>& image,
                        const std::string& name = "job.obj") {
        WriteBytes(work / "image.bin", image);
        Sim({"mkobj", "--body", body, "--image", work / "image.bin", "--out", work / name,
             "--config", "FFFFFF7E"});
        return work / name;
    }
    RunResult Burn(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
        env["BURNWRIGHT_SIM"] = bench();
        if (!env.count("BURNWRIGHT_TIME_SCALE"))
            env["BURNWRIGHT_TIME_SCALE"] = "0";
        if (!env.count("TMPDIR"))
            env["TMPDIR"] = tmp.path();
        return RunProgram(station.exe(), args, env, station.folder());
    }
    // The value of `key` of device icp0 as "list" shows it.
    std::string Listed(const std::string& key) {
        auto r = Sim({bench(), "list"});
        const std::string prefix = key + "=";
        size_t at = r.out.find("\n" + prefix);
        if (at == std::string::npos)
            return "";
        at += 1 + prefix.size();
        return r.out.substr(at, r.out.find('\n', at) - at);
    }
    // How many requests the dongle answers for a console run with `args`
    // (counted by a "disconnect" fault that lets plenty through).
    uint32_t RequestsOf(const std::vector<std::string>& args) {
        const uint32_t plenty = 1000000;
        Sim({bench(), "fault", "icp0", "disconnect", std::to_string(plenty)});
        EXPECT_EQ(Burn(args).status, 0);
        const uint32_t left = static_cast<uint32_t>(std::stoul(Listed("fault.disconnect")));
        Sim({bench(), "fault", "icp0", "clear"});
        return plenty - left;
    }
    std::vector<uint8_t> Dump(const std::string& memory) {
        Sim({bench(), "dump", "icp0", memory, work / "dump.bin"});
        return ReadBytes(work / "dump.bin");
    }
    TempDir work;
    TempDir tmp;
    StationCopy station;
};

}  // namespace bw::test
