// burnwright-interrupt: lets a line controller or a test script interrupt a
// running ICP operation that was started with /EnableInterrupt, through the
// shared-memory section or through the interrupt file.
//
//   burnwright-interrupt set|clear|status [--name NAME]
//   burnwright-interrupt file set|clear|status PATH_TO_KaInterrupt.ini
//
// Exit status: 0 done, 1 failed (nothing watching, unreadable or unwritable),
// 2 wrong usage.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/PrivateProfile.h"
#include "platform/SharedMemorySection.h"
#include "workflows/ShareMemory.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "Usage:\n"
    "  burnwright-interrupt set|clear|status [--name NAME]\n"
    "  burnwright-interrupt file set|clear|status PATH_TO_KaInterrupt.ini\n"
    "  burnwright-interrupt --help\n"
    "\n"
    "set, clear and status act on the interrupt byte of the shared memory that a\n"
    "run started with /EnableInterrupt watches (default name\n"
    "\"Global\\BurnwrightSharedMemory\", the POSIX object /BurnwrightSharedMemory).\n"
    "They fail when no run is watching. The section is open to the account of the\n"
    "run only: run them under that account. \"file\" writes or reads IsInterrupt in\n"
    "the interrupt file instead (for a controller under another account, which\n"
    "then needs write access to the station folder). Exit status: 0 done,\n"
    "1 failed, 2 wrong usage.\n";

// A null problem prints only the usage; both the problem and the usage go to stderr.
int Usage(const char* problem) {
    if (problem)
        std::fprintf(stderr, "burnwright-interrupt: %s\n", problem);
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

// Why the section cannot be opened: ENOENT when nobody created it, EACCES
// when it is another account's.
int OpenErrorOf(const std::string& name) {
    // Opens the section a second time only to learn the error number; it returns 0 when this open
    // succeeds.
    bw::platform::SharedMemorySection probe;
    return probe.Open(name, 1) ? 0 : probe.error();
}

// The checks run in order: open, signature, other results, then whether a run watches the section.
// Only when all pass is byte 0 of the data read or written, so each failure leaves the section
// untouched and exits 1.
int SharedMemoryCommand(const std::string& verb, const std::string& name) {
    bw::CShareMemory memory;
    std::string errorText;
    int result = memory.Open(name, errorText);
    if (result == bw::CShareMemory::kOpenFailed) {
        // CShareMemory::Open gives only a generic failure here, so the probe supplies the errno
        // that picks the message.
        const int why = OpenErrorOf(name);
        if (why == ENOENT) {
            std::fprintf(stderr,
                         "burnwright-interrupt: no run is watching for interrupts: there is no "
                         "shared memory \"%s\"\n",
                         name.c_str());
        } else if (why == EACCES) {
            // A run's section is open to its own account only.
            std::fprintf(stderr,
                         "burnwright-interrupt: shared memory \"%s\" belongs to another account: "
                         "run this command under the account of the run, or use the interrupt "
                         "file (burnwright-interrupt file set PATH)\n",
                         name.c_str());
        } else {
            // Any other errno falls back to the text that CShareMemory::Open gave.
            std::fprintf(stderr,
                         "burnwright-interrupt: shared memory \"%s\" cannot be opened: %s\n",
                         name.c_str(), errorText.c_str());
        }
        return kExitFailed;
    }
    if (result == bw::CShareMemory::kBadSignature) {
        std::fprintf(stderr,
                     "burnwright-interrupt: shared memory \"%s\" is not a Burnwright interrupt "
                     "section (signature differs)\n",
                     name.c_str());
        return kExitFailed;
    }
    if (result != bw::CShareMemory::kOk) {
        std::fprintf(stderr, "burnwright-interrupt: shared memory \"%s\" cannot be used (%d): %s\n",
                     name.c_str(), result, errorText.c_str());
        return kExitFailed;
    }
    // An existing section nobody watches would take the byte with no effect, so this is reported
    // as a failure.
    if (!memory.IsWatchedElsewhere()) {
        std::fprintf(stderr,
                     "burnwright-interrupt: no run is watching for interrupts: shared memory "
                     "\"%s\" exists but no run watches it\n",
                     name.c_str());
        return kExitFailed;
    }
    // The request is byte 0 of the section. atomic_ref makes each store and load a single atomic
    // access to the byte the watching run reads.
    std::atomic_ref<uint8_t> request(memory.GetData()[0]);
    if (verb == "set") {
        request.store(1);
        std::printf("interrupt requested\n");
    } else if (verb == "clear") {
        request.store(0);
        std::printf("interrupt cleared\n");
    } else {
        // Prints the raw byte as a number, whatever value it holds.
        std::printf("interrupt: %d\n", static_cast<int>(request.load()));
    }
    return kExitOk;
}

// status reads IsInterrupt under [Interrupt], defaulting to 0, and always exits 0. Since main
// passes only checked verbs, any verb other than set writes "0" here.
int FileCommand(const std::string& verb, const std::string& path) {
    using bw::platform::PrivateProfile;
    if (verb == "status") {
        long long value = PrivateProfile::GetInt("Interrupt", "IsInterrupt", 0, path);
        std::printf("interrupt: %lld\n", value);
        return kExitOk;
    }
    const char* value = verb == "set" ? "1" : "0";
    if (!PrivateProfile::WriteString("Interrupt", "IsInterrupt", value, path)) {
        std::fprintf(stderr, "burnwright-interrupt: cannot write \"%s\"\n", path.c_str());
        return kExitFailed;
    }
    std::printf("IsInterrupt=%s written to %s\n", value, path.c_str());
    return kExitOk;
}

bool IsVerb(const std::string& word) {
    return word == "set" || word == "clear" || word == "status";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // --help or -h anywhere, even after an error, prints the usage to stdout and exits 0.
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        }
    }
    if (args.empty())
        return Usage("a command is needed");

    // The file form needs exactly three words: "file", a verb and a non-empty path.
    if (args[0] == "file") {
        if (args.size() != 3)
            return Usage("\"file\" takes a command and the path of the file");
        if (!IsVerb(args[1]))
            return Usage("unknown file command");
        if (args[2].empty())
            return Usage("the path of the file is empty");
        return FileCommand(args[1], args[2]);
    }

    if (!IsVerb(args[0]))
        return Usage("unknown command");
    std::string name = bw::CShareMemory::kDefaultName;
    // --name with a non-empty value is the only option; a later --name overrides an earlier one,
    // and anything else is a usage error.
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--name" && i + 1 < args.size() && !args[i + 1].empty()) {
            name = args[++i];
        } else {
            return Usage("unknown or incomplete option");
        }
    }
    return SharedMemoryCommand(args[0], name);
}
