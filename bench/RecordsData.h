/*
 * Produces repeatable RunRecord values for the record benchmarks. LineShape sets the line's size,
 * time span and seed, and RunMaker keeps one mt19937 seeded from it. Each Next call draws station,
 * writer, job, day, moment, duration and outcome from that engine in a fixed order. Reordering or
 * adding a draw therefore changes every later run of the sequence.
 */
#pragma once
// Plausible production runs for the record benchmarks: a line of stations
// and writers working in shifts over some days, three jobs, mostly passing,
// failing at the steps a line meets. The same seed gives the same runs.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "records/RunRecord.h"

namespace bw::bench {

// Each count must be at least 1, because Next draws indices from 0 to count - 1.
struct LineShape {
    int stations = 2;
    int writersPerStation = 3;
    int days = 7;
    int64_t firstDayUtcMs = 1735516800000;  // 2024-12-30 00:00 UTC
    uint32_t seed = 25;
};

class RunMaker {
public:
    explicit RunMaker(LineShape shape = {}) : shape_(shape), random_(shape.seed) {}

    // The next run, somewhere in the shape's days (06:00 to 22:00 UTC).
    records::RunRecord Next() {
        static const char* const kJobs[] = {"Remote v2", "Keypad 1.4", "Voice module"};
        static const char* const kChips[] = {"U812H313", "U812K404", "UZW334H"};
        static const char* const kSteps[] = {
            "Flash Verifying Fail, Address:0x00004000, Size:0x4000",
            "Blank Check Fail Address:0x00010000 Size:0x00004000",
            "Open Device Fail!!!",
            "Verifying Increase Number Fail!!!",
            "SPIFlash Verifying Fail!!!",
            "Programming Configuration Setting Fail!!!",
            "Forbidden: The targe chip option setting is locked to access.",
        };
        std::uniform_int_distribution<int> station(0, shape_.stations - 1);
        std::uniform_int_distribution<int> writer(0, shape_.writersPerStation - 1);
        std::uniform_int_distribution<int> day(0, shape_.days - 1);
        // Milliseconds into the day: 21600000 (06:00) to 79199999, just before 22:00.
        std::uniform_int_distribution<int64_t> moment(6 * 3600000LL, 22 * 3600000LL - 1);
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        // Weights 6:3:1, so about 60% of runs take job 0 and 10% job 2. The same index picks the
        // chip, the kind and the pdid offset.
        std::discrete_distribution<int> job({6, 3, 1});
        // The weights sum to 81, so the first step is about 49% of failures.
        std::discrete_distribution<int> step({40, 18, 10, 6, 4, 2, 1});

        records::RunRecord run;
        const int s = station(random_);
        const int w = writer(random_);
        const int j = job(random_);
        // Station 0 gives "line-a" and station 1 gives "line-b".
        run.host = "line-" + std::string(1, static_cast<char>('a' + s));
        run.station = "/opt/burnwright";
        run.kind = j == 2 ? "ICE" : "ICP";
        run.writerPort = "usb 1-" + std::to_string(w + 1);
        // Firmware alternates by writer parity: writer 0 gives "...07" and writer 1 gives "...08".
        run.writerFirmware = "01.00.00.0" + std::to_string(7 + w % 2);
        run.startUtcMs = shape_.firstDayUtcMs + day(random_) * 86400000LL + moment(random_);
        // chance is below 1, so the duration runs from 3500 to 4999 ms.
        run.durationMs = 3500 + static_cast<int64_t>(chance(random_) * 1500);
        run.endUtcMs = run.startUtcMs + run.durationMs;
        run.chip = kChips[j];
        run.cid = 0xDA;
        run.pdid = 0x00812313 + static_cast<uint32_t>(j);
        run.job = kJobs[j];
        run.images = {{"APROM", "/jobs/" + std::string(kJobs[j]) + ".obj", 16384, 0xCBF43926u},
                      {"SPI Flash", "/jobs/voice.bin", 1 << 20, 0x1D2E3F40u}};
        run.operations = "erase,program,verify,serial";
        // Writer 3 of the second station wears out: it fails more often.
        const double failing = (s == 1 && w == 2) ? 0.12 : 0.025;
        const double roll = chance(random_);
        // With failing at 0.025, rolls below 0.025 fail, rolls from 0.025 to 0.028 stop, and the
        // rest pass.
        if (roll < failing) {
            run.result = records::RunResult::Failed;
            // A step is drawn only for failed runs, so each outcome changes how many numbers later
            // runs consume.
            run.failingStep = kSteps[step(random_)];
            run.exitStatus = 1;
        } else if (roll < failing + 0.003) {
            run.result = records::RunResult::Stopped;
            run.failingStep = "Exist external interrupt";
            run.exitStatus = 130;
        } else {
            run.result = records::RunResult::Passed;
            run.exitStatus = 0;
        }
        return run;
    }

private:
    LineShape shape_;
    std::mt19937 random_;
};

}  // namespace bw::bench
