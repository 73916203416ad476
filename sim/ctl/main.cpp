// burnwright-sim: sets simulated writer benches up and inspects them.
// Exit status: 0 done, 1 the operation failed, 2 the command line is wrong.
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "config/ObjFile.h"
#include "lib/SimBench.h"
#include "lib/SpeechChip.h"
#include "lib/SpeechFiles.h"

namespace {

using bw::sim::AttachRequest;
using bw::sim::SimBench;

// Every command path ends by returning one of these, and main passes it on as the process exit
// status.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Printed in full after each usage error, and alone on --help; the option forms listed here are
// the ones Attach, Fault and the mk commands accept.
const char kUsageText[] =
    "Usage:\n"
    "  burnwright-sim BENCH init\n"
    "  burnwright-sim BENCH attach icp-dongle --transport mass|hid [--cid HEX] [--pdid HEX]\n"
    "                 [--locked] [--firmware HEX] [--flash-size HEX] [--speech-chip]\n"
    "  burnwright-sim BENCH attach ice-dongle [--pdid HEX] [--cid HEX] [--flash-size HEX]\n"
    "  burnwright-sim BENCH attach bank-writer m4|u812|m0|otp [--firmware HEX]\n"
    "  burnwright-sim BENCH attach otp-dongle [--chip NAME|none] [--firmware HEX]\n"
    "  burnwright-sim BENCH attach usb-writer [--chip NAME|none] [--id ID]\n"
    "  burnwright-sim BENCH dump DEVICE MEMORY FILE\n"
    "  burnwright-sim BENCH load DEVICE MEMORY FILE\n"
    "  burnwright-sim BENCH fault DEVICE NAME [COUNT] [--after N]\n"
    "  burnwright-sim BENCH latency DEVICE MS\n"
    "  burnwright-sim BENCH press DEVICE\n"
    "  burnwright-sim BENCH list\n"
    "  burnwright-sim BENCH speech-log DEVICE\n"
    "  burnwright-sim mkobj --body NAME --image FILE --out FILE [--package SUFFIX]\n"
    "                 [--serial-page N] [--config HEX]\n"
    "  burnwright-sim mkres --project-id HEX --pdid HEX --segment ADDR:FILE... [--image "
    "ADDR:FILE...]\n"
    "                 --out FILE\n"
    "  burnwright-sim mkpartial --data FILE... [--chunk TYPE:FILE...] --out FILE\n"
    "\n"
    "BENCH is a folder; \"init\" makes it an empty bench (or empties an existing one).\n"
    "\"attach\" prints the name it gave the device (icp0, ice0, bank0, otp0, usb0, ...).\n"
    "MEMORY: flash, config, spi1, spi2, firmware, otp (as the device has them; see \"list\").\n"
    "\"load\" makes the memory hold FILE from address 0, the rest erased (0xFF);\n"
    "\"dump\" writes the whole memory.\n"
    "Fault NAME: disconnect, busy, marker, status, short, corrupt, recovered, reset, freeze, or "
    "clear\n"
    "(removes all).\n"
    "COUNT: how many requests the fault hits (disconnect: how many are still answered);\n"
    "without COUNT every request is hit (disconnect: at once). --after N lets N requests\n"
    "the fault applies to pass first (not for disconnect, whose COUNT does that).\n"
    "\"latency\" makes each mass-storage request of DEVICE take MS milliseconds more\n"
    "(0 removes it; at most 10000); it applies to devices opened afterwards.\n"
    "\"press\" is the offline button of an ICP dongle: it programs the chip on its board\n"
    "from the image in its second SPI flash (exit status 1 when it refuses).\n"
    "--speech-chip puts a UZW speech chip on the dongle's board (memories resource and\n"
    "userdata); its faults are speech-busy (stays busy), speech-check (wrong status check\n"
    "byte) and speech-echo (wrong echo); \"speech-log\" prints the plain commands it received.\n"
    "mkres: an update-resource file; each --segment is FILE behind the image header (Project\n"
    "ID, PDID, length), each --image is FILE as the whole image, ADDR its ISP address.\n"
    "mkpartial: a partial-update file, one data chunk per --data (the last one is used) and\n"
    "--chunk adds a chunk of another TYPE (decimal) with FILE as its body; in given order.\n"
    "HEX: hexadecimal, with or without 0x.\n";

// Reports a command-line error: the reason, a blank line and the whole usage text go to standard
// error, and the caller returns status 2.
int Usage(const std::string& why) {
    std::fprintf(stderr, "burnwright-sim: %s\n\n%s", why.c_str(), kUsageText);
    return kUsage;
}

// Reports an operation that could not be done, with only its reason on standard error, and yields
// status 1.
int Failed(const std::string& why) {
    std::fprintf(stderr, "burnwright-sim: %s\n", why.c_str());
    return kFailed;
}

// Opens the bench folder; on failure it writes the reason and sets *status to 1 for the caller to
// return. On success *status is left as it was, and the result is null exactly when opening
// failed.
std::unique_ptr<SimBench> OpenOrReport(const std::string& folder, int* status) {
    std::string why;
    auto bench = bw::sim::OpenBench(folder, &why);
    if (!bench)
        *status = Failed(why);
    return bench;
}

// Parses every attach option before touching the bench, so a bad command line never opens it. Each
// option is accepted only for the device kinds named in its test; any other word, or an option
// given to the wrong kind, is a usage error.
int Attach(const std::string& folder, const std::vector<std::string>& args) {
    if (args.empty())
        return Usage("attach: which device? icp-dongle, ice-dongle or bank-writer");
    auto kind = bw::sim::ParseKind(args[0]);
    if (!kind)
        return Usage("attach: unknown device \"" + args[0] + "\"");
    AttachRequest request;
    request.kind = *kind;
    // Index of the first option: a bank writer's model takes the second argument, so its options
    // begin one later.
    size_t i = 1;
    if (*kind == bw::sim::DeviceKind::BankWriter) {
        if (args.size() < 2)
            return Usage("attach bank-writer: which model? m4, u812, m0 or otp");
        auto model = bw::sim::ParseBankModel(args[1]);
        if (!model)
            return Usage("attach bank-writer: unknown model \"" + args[1] + "\"");
        request.model = *model;
        i = 2;
    }
    bool transportGiven = false;
    for (; i < args.size(); ++i) {
        const std::string& option = args[i];
        // Consumes the value after the current option and advances i past it; false when there is
        // no value or it is not hexadecimal. A repeated option overwrites the earlier value.
        auto hexValue = [&](std::optional<uint32_t>& into) -> bool {
            if (i + 1 >= args.size())
                return false;
            into = bw::sim::ParseHex32(args[++i]);
            return into.has_value();
        };
        const bool icp = *kind == bw::sim::DeviceKind::IcpDongle;
        const bool dongle = icp || *kind == bw::sim::DeviceKind::IceDongle;
        if (option == "--transport" && icp) {
            if (i + 1 >= args.size())
                return Usage("--transport needs mass or hid");
            auto t = bw::sim::ParseTransport(args[++i]);
            // A word that parses to Transport::None is refused just like one that does not parse.
            if (!t || *t == bw::sim::Transport::None)
                return Usage("--transport needs mass or hid, not \"" + args[i] + "\"");
            request.transport = *t;
            transportGiven = true;
        } else if (option == "--cid" && dongle) {
            if (!hexValue(request.cid))
                return Usage("--cid needs a hexadecimal value");
        } else if (option == "--pdid" && dongle) {
            if (!hexValue(request.pdid))
                return Usage("--pdid needs a hexadecimal value");
        } else if (option == "--flash-size" && dongle) {
            // A zero size is refused after parsing, so "--flash-size 0" fails like a missing
            // value.
            if (!hexValue(request.flashSize) || *request.flashSize == 0)
                return Usage("--flash-size needs a hexadecimal size above 0");
        } else if (option == "--chip" && (*kind == bw::sim::DeviceKind::OtpDongle ||
                                          *kind == bw::sim::DeviceKind::UsbWriter)) {
            // An empty following argument is refused; "none" passes as a name and is stored
            // unchanged.
            if (i + 1 >= args.size() || args[i + 1].empty())
                return Usage("--chip needs a chip name or none");
            request.chip = args[++i];
        } else if (option == "--id" && *kind == bw::sim::DeviceKind::UsbWriter) {
            // The id must parse as decimal, but the original text is what is stored, not the
            // parsed number.
            if (i + 1 >= args.size() || !bw::sim::ParseDecimal32(args[i + 1]))
                return Usage("--id needs a decimal device id");
            request.deviceId = args[++i];
        } else if (option == "--locked" && icp) {
            request.locked = true;
        } else if (option == "--speech-chip" && icp) {
            request.speechChip = true;
        } else if (option == "--firmware" && (icp || *kind == bw::sim::DeviceKind::BankWriter ||
                                              *kind == bw::sim::DeviceKind::OtpDongle)) {
            if (!hexValue(request.firmwareVersion))
                return Usage("--firmware needs a hexadecimal version");
        } else {
            return Usage("attach " + args[0] + ": unexpected \"" + option + "\"");
        }
    }
    // Only the ICP dongle requires --transport; other kinds keep the request's default transport.
    if (*kind == bw::sim::DeviceKind::IcpDongle && !transportGiven)
        return Usage("attach icp-dongle needs --transport mass or --transport hid");

    int status = kOk;
    auto bench = OpenOrReport(folder, &status);
    if (!bench)
        return status;
    std::string why;
    auto name = bench->Attach(request, &why);
    if (!name)
        return Failed(why);
    // The device name is the only output on standard output, so a script can capture it.
    std::printf("%s\n", name->c_str());
    return kOk;
}

// Run only calls this with two to five arguments, so args[0] and args[1] always exist. "clear" and
// the speech- faults take nothing more; the others take an optional COUNT and --after N in either
// order.
int Fault(SimBench& bench, const std::vector<std::string>& args) {
    const std::string& device = args[0];
    const std::string& name = args[1];
    std::string why;
    if (name == "clear") {
        if (args.size() > 2)
            return Usage("fault clear takes no COUNT");
        return bench.ClearFaults(device, &why) ? kOk : Failed(why);
    }
    // rfind at position 0 tests for the prefix; the part after the seven characters of "speech-"
    // is passed on, so "speech-echo" becomes "echo".
    if (name.rfind("speech-", 0) == 0) {
        if (args.size() > 2)
            return Usage("the speech-chip faults take no COUNT");
        return bench.SetSpeechFault(device, name.substr(7), &why) ? kOk : Failed(why);
    }
    auto kind = bw::sim::ParseFaultName(name);
    if (!kind) {
        return Usage("unknown fault \"" + name + "\" (" + bw::sim::FaultNameList() + ", or clear)");
    }
    // A missing COUNT is passed on as nullopt, which the usage text describes as hitting every
    // request; after stays 0 without --after.
    std::optional<uint32_t> count;
    uint32_t after = 0;
    for (size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--after") {
            auto n = i + 1 < args.size() ? bw::sim::ParseDecimal32(args[i + 1]) : std::nullopt;
            // Disconnect refuses --after because its COUNT already sets how many requests are
            // still answered.
            if (!n || *kind == bw::sim::FaultKind::Disconnect)
                return Usage("--after needs a decimal N (and is not for disconnect)");
            after = *n;
            ++i;
        } else if (!count) {
            count = bw::sim::ParseDecimal32(args[i]);
            if (!count)
                return Usage("COUNT must be a decimal number, not \"" + args[i] + "\"");
        } else {
            return Usage("fault takes DEVICE NAME [COUNT] [--after N]");
        }
    }
    return bench.SetFault(device, *kind, count, &why, after) ? kOk : Failed(why);
}

// Builds an object file: the image behind the 256-byte header, then the
// trailer carrying the configuration word (and the serial-number page).
int MakeObject(const std::vector<std::string>& args) {
    bw::ObjFileSpec spec;
    std::string image, out, package;
    // Every option takes a value, consumed by advancing i; an option given as the last argument is
    // a usage error, and an unknown name is rejected only after its value has been consumed.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (i + 1 >= args.size())
            return Usage("missing value after " + a);
        const std::string& v = args[++i];
        if (a == "--body") {
            spec.BodyName = v;
        } else if (a == "--image") {
            image = v;
        } else if (a == "--out") {
            out = v;
        } else if (a == "--package") {
            package = v;
        } else if (a == "--serial-page") {
            char* end = nullptr;
            // Base 0 accepts decimal, 0x hexadecimal or leading-zero octal; end must reach the
            // string's end, so "12x" is refused, and a negative number wraps to a huge value above
            // 127.
            unsigned long page = std::strtoul(v.c_str(), &end, 0);
            if (v.empty() || *end != '\0' || page > 127)
                return Usage("--serial-page takes a page number from 0 to 127");
            spec.SerialPage = static_cast<uint32_t>(page);
            // Giving a serial page also marks the spec as a serial-number type.
            spec.SerialType = true;
        } else if (a == "--config") {
            char* end = nullptr;
            // Base 16 takes an optional 0x prefix; reading into unsigned long long lets a value
            // wider than 32 bits be caught and refused.
            unsigned long long word = std::strtoull(v.c_str(), &end, 16);
            if (v.empty() || *end != '\0' || word > 0xFFFFFFFFull)
                return Usage("--config takes a 32-bit hexadecimal word");
            spec.ConfigWord = static_cast<uint32_t>(word);
        } else {
            return Usage("unknown mkobj option " + a);
        }
    }
    if (spec.BodyName.empty() || image.empty() || out.empty())
        return Usage("mkobj needs --body, --image and --out");
    // The suffix is joined with exactly one underscore: body ABC with package PKG or _PKG both
    // give ABC_PKG.
    if (!package.empty())
        spec.BodyName += (package.front() == '_' ? "" : "_") + package;
    std::ifstream in(image, std::ios::binary);
    if (!in)
        return Failed("cannot read " + image);
    spec.Image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::string why;
    std::vector<uint8_t> bytes = bw::BuildObjectFile(spec, &why);
    // An empty result is treated as failure, with the reason taken from why.
    if (bytes.empty())
        return Failed(why);
    std::ofstream o(out, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    o.close();
    // Write errors show only in the stream state after close, and that check also catches an
    // output file that never opened.
    if (!o)
        return Failed("cannot write " + out);
    return kOk;
}

// True when the file opened and reading met no hard error; an empty file gives an empty vector and
// still counts as read.
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Creates or truncates out and writes the bytes, returning the exit status directly so callers can
// return it as is.
int WriteOut(const std::string& out, const std::vector<uint8_t>& bytes) {
    std::ofstream o(out, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    o.close();
    return o ? kOk : Failed("cannot write " + out);
}

// "NUMBER:FILE" with the number read by `parse`.
template <typename Parse>
bool SplitPair(const std::string& value, Parse parse, uint32_t& number, std::string& file) {
    // The split is at the first colon, so FILE may hold colons itself; an empty FILE is refused
    // here, while an empty number is left for parse to refuse. Example: "1000:a.bin" with
    // ParseHex32 gives 0x1000 and a.bin.
    const size_t colon = value.find(':');
    if (colon == std::string::npos || colon + 1 >= value.size())
        return false;
    auto n = parse(value.substr(0, colon));
    if (!n)
        return false;
    number = *n;
    file = value.substr(colon + 1);
    return true;
}

int MakeResourceFile(const std::vector<std::string>& args) {
    std::optional<uint32_t> project, pdid;
    std::string out;
    // segments, wrap and files run in parallel: entry k holds the address, whether it came from
    // --segment (to be wrapped behind an image header) and the file to read.
    std::vector<bw::sim::ResourceSegment> segments;
    std::vector<bool> wrap;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (i + 1 >= args.size())
            return Usage("missing value after " + a);
        const std::string& v = args[++i];
        if (a == "--project-id") {
            project = bw::sim::ParseHex32(v);
            if (!project)
                return Usage("--project-id takes a hexadecimal value");
        } else if (a == "--pdid") {
            pdid = bw::sim::ParseHex32(v);
            if (!pdid)
                return Usage("--pdid takes a hexadecimal value");
        } else if (a == "--segment" || a == "--image") {
            bw::sim::ResourceSegment s;
            std::string file;
            if (!SplitPair(v, bw::sim::ParseHex32, s.address, file))
                return Usage(a + " takes ADDR:FILE (ADDR hexadecimal)");
            segments.push_back(s);
            wrap.push_back(a == "--segment");
            files.push_back(file);
        } else if (a == "--out") {
            out = v;
        } else {
            return Usage("unknown mkres option " + a);
        }
    }
    if (out.empty() || segments.empty())
        return Usage("mkres needs --out and at least one --segment or --image");
    // Files are read only after every option is parsed, so --project-id and --pdid may follow the
    // segments that need them; their presence is checked per --segment, after any earlier files
    // were read.
    for (size_t k = 0; k < segments.size(); ++k) {
        std::vector<uint8_t> bytes;
        if (!ReadFile(files[k], bytes))
            return Failed("cannot read " + files[k]);
        if (wrap[k]) {
            if (!project || !pdid)
                return Usage("--segment needs --project-id and --pdid");
            bytes = bw::sim::MakeResourceImage(*project, *pdid, bytes);
        }
        segments[k].data = std::move(bytes);
    }
    return WriteOut(out, bw::sim::BuildResourceFile(segments));
}

// Each --data and --chunk adds one chunk in command-line order; --data leaves the chunk's type at
// its default, --chunk sets it from TYPE.
int MakePartialFile(const std::vector<std::string>& args) {
    std::string out;
    std::vector<bw::sim::PartialChunk> chunks;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (i + 1 >= args.size())
            return Usage("missing value after " + a);
        const std::string& v = args[++i];
        // A fresh chunk on each pass; only the data options go on to fill it and add it.
        bw::sim::PartialChunk c;
        std::string file;
        if (a == "--data") {
            file = v;
        } else if (a == "--chunk") {
            if (!SplitPair(v, bw::sim::ParseDecimal32, c.type, file))
                return Usage("--chunk takes TYPE:FILE (TYPE decimal)");
        } else if (a == "--out") {
            out = v;
            // Skips reading a file and adding a chunk; a repeated --out keeps the last one.
            continue;
        } else {
            return Usage("unknown mkpartial option " + a);
        }
        if (!ReadFile(file, c.body))
            return Failed("cannot read " + file);
        chunks.push_back(std::move(c));
    }
    if (out.empty() || chunks.empty())
        return Usage("mkpartial needs --out and at least one --data or --chunk");
    return WriteOut(out, bw::sim::BuildPartialFile(chunks));
}

// Takes the arguments without the program name: --help, -h and the mk commands need no bench, and
// every other form is BENCH COMMAND ARGS.
int Run(const std::vector<std::string>& argv) {
    if (argv.empty())
        return Usage("missing arguments");
    if (argv[0] == "--help" || argv[0] == "-h") {
        std::fputs(kUsageText, stdout);
        return kOk;
    }
    // The mk commands are tested before any bench word, so a bench folder named mkobj, mkres or
    // mkpartial cannot be addressed.
    if (argv[0] == "mkobj")
        return MakeObject(std::vector<std::string>(argv.begin() + 1, argv.end()));
    if (argv[0] == "mkres")
        return MakeResourceFile(std::vector<std::string>(argv.begin() + 1, argv.end()));
    if (argv[0] == "mkpartial")
        return MakePartialFile(std::vector<std::string>(argv.begin() + 1, argv.end()));
    // From here on argv[0] is the bench folder and argv[1] the command.
    if (argv.size() < 2)
        return Usage("missing command after BENCH");
    const std::string& folder = argv[0];
    const std::string& command = argv[1];
    const std::vector<std::string> args(argv.begin() + 2, argv.end());

    // init creates or empties the bench itself, so it does not open it first.
    if (command == "init") {
        if (!args.empty())
            return Usage("init takes no arguments");
        std::string why;
        return SimBench::Init(folder, &why) ? kOk : Failed(why);
    }
    // attach parses its own options and opens the bench only once they are valid.
    if (command == "attach")
        return Attach(folder, args);

    int status = kOk;
    if (command == "dump" || command == "load") {
        // Needs exactly DEVICE MEMORY FILE; both directions share one opening and error path, and
        // the command picks the call.
        if (args.size() != 3)
            return Usage(command + " needs DEVICE MEMORY FILE");
        auto bench = OpenOrReport(folder, &status);
        if (!bench)
            return status;
        std::string why;
        bool ok = command == "dump" ? bench->Dump(args[0], args[1], args[2], &why)
                                    : bench->Load(args[0], args[1], args[2], &why);
        return ok ? kOk : Failed(why);
    }
    if (command == "fault") {
        // These bounds keep Fault's fixed indexing in range: DEVICE and NAME, plus at most COUNT,
        // --after and N.
        if (args.size() < 2 || args.size() > 5)
            return Usage("fault needs DEVICE NAME [COUNT] [--after N]");
        auto bench = OpenOrReport(folder, &status);
        if (!bench)
            return status;
        return Fault(*bench, args);
    }
    if (command == "latency") {
        if (args.size() != 2)
            return Usage("latency needs DEVICE MS");
        // MS is parsed before the bench is opened; the usage text's 10000 limit is not checked
        // here.
        auto ms = bw::sim::ParseDecimal32(args[1]);
        if (!ms)
            return Usage("MS must be a decimal number, not \"" + args[1] + "\"");
        auto bench = OpenOrReport(folder, &status);
        if (!bench)
            return status;
        std::string why;
        return bench->SetLatency(args[0], *ms, &why) ? kOk : Failed(why);
    }
    if (command == "press") {
        if (args.size() != 1)
            return Usage("press needs DEVICE");
        auto bench = OpenOrReport(folder, &status);
        if (!bench)
            return status;
        std::string why;
        // An empty outcome means the press could not be made at all; an outcome that did not
        // program is a refusal, also status 1 but with the device's message.
        auto outcome = bench->PressOfflineButton(args[0], &why);
        if (!outcome)
            return Failed(why);
        if (!outcome->programmed)
            return Failed(args[0] + ": refused: " + outcome->message);
        std::printf("%s: %s\n", args[0].c_str(), outcome->message.c_str());
        return kOk;
    }
    if (command == "speech-log") {
        if (args.size() != 1)
            return Usage("speech-log needs DEVICE");
        auto bench = OpenOrReport(folder, &status);
        if (!bench)
            return status;
        std::string why;
        // The command log comes from the device's record in the bench description, looked up by
        // the given name.
        auto description = bench->Describe(&why);
        if (!description)
            return Failed(why);
        const bw::sim::DeviceRecord* record = description->Find(args[0]);
        if (!record)
            return Failed("no device \"" + args[0] + "\" on the bench");
        for (const std::string& entry : bw::sim::SpeechChip::CommandLog(*record))
            std::printf("%s\n", entry.c_str());
        return kOk;
    }
    if (command == "list") {
        if (!args.empty())
            return Usage("list takes no arguments");
        auto bench = OpenOrReport(folder, &status);
        if (!bench)
            return status;
        std::string why;
        auto description = bench->Describe(&why);
        if (!description)
            return Failed(why);
        // The formatted text is printed as it is, with no newline added.
        std::fputs(description->Format().c_str(), stdout);
        return kOk;
    }
    // Any other word after BENCH is a usage error.
    return Usage("unknown command \"" + command + "\"");
}

}  // namespace

// Passes the arguments after the program name to Run and returns its status as the exit code.
int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    return Run(args);
}
