// burnwright-cipher: enciphers station files into the "WENC" container,
// deciphers them back and tells whether a file is enciphered. The build uses
// `burnwright-cipher encrypt IN OUT` to put data/ into the station folder.
//
// Exit status: 0 success, 1 the operation failed (message on stderr),
// 2 bad usage.
#include <cstdio>
#include <string>
#include <vector>

#include "config/EncryptPC1.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    "Usage:\n"
    "  burnwright-cipher encrypt IN OUT [--password P]\n"
    "  burnwright-cipher decrypt IN OUT [--password P]\n"
    "  burnwright-cipher check FILE\n"
    "  burnwright-cipher --help\n"
    "\n"
    "encrypt  writes IN as an enciphered container OUT that accepts password P.\n"
    "decrypt  writes the plain content of the container IN to OUT.\n"
    "check    prints whether FILE is enciphered and how many passwords it accepts;\n"
    "         exit status 0 when it is enciphered, 1 when not (or damaged).\n"
    "\n"
    "P defaults to the station password (the one of the settings file and the chip\n"
    "database); an empty P uses the built-in default key. OUT appears only when\n"
    "complete; IN and OUT may be the same file.\n"
    "Exit status: 0 success, 1 failure, 2 bad usage.\n";

// files holds the positional words after the command, in order. password starts as the station
// password and is replaced only by --password.
struct Arguments {
    std::string command;
    std::vector<std::string> files;
    std::string password = bw::kStationPassword;
};

int Usage(const std::string& problem) {
    std::fprintf(stderr, "burnwright-cipher: %s\n%s", problem.c_str(), kUsage);
    return kExitUsage;
}

// Fills `args`; returns an empty text when the command line is sound, else the problem.
std::string Parse(int argc, char** argv, Arguments& args) {
    // Rejects a second password in either spelling, e.g. "--password a --password=b".
    bool sawPassword = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // rfind with position 0 only tests whether arg begins with "--password=".
        if (arg == "--password" || arg.rfind("--password=", 0) == 0) {
            if (sawPassword)
                return "--password given twice";
            sawPassword = true;
            if (arg == "--password") {
                if (i + 1 >= argc)
                    return "--password needs a value";
                args.password = argv[++i];
            } else {
                // sizeof on the literal counts its terminating NUL, hence the -1. "--password=abc"
                // yields "abc", and "--password=" yields an empty password, which per the usage
                // text means the built-in default key.
                args.password = arg.substr(sizeof "--password=" - 1);
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return "unknown option '" + arg + "'";
        } else if (args.command.empty()) {
            args.command = arg;
        } else {
            args.files.push_back(arg);
        }
    }
    if (args.command.empty())
        return "no command given";
    size_t wanted = 0;
    if (args.command == "encrypt" || args.command == "decrypt") {
        wanted = 2;
    } else if (args.command == "check") {
        wanted = 1;
        if (sawPassword)
            return "check takes no --password";
    } else {
        return "unknown command '" + args.command + "'";
    }
    // The count must be exact: one FILE for check, IN and OUT for encrypt and decrypt.
    if (args.files.size() != wanted) {
        return args.command + " needs " + (wanted == 2 ? "IN and OUT" : "FILE");
    }
    return {};
}

int Fail(const char* what, const std::string& in, const std::string& out, int code) {
    std::fprintf(stderr, "burnwright-cipher: cannot %s '%s' into '%s': %s (code %d)\n", what,
                 in.c_str(), out.c_str(), bw::CipherResultText(code), code);
    return kExitFailed;
}

// Three outcomes. An unopenable file is an error on stderr. Any other header failure is reported
// on stdout, with IsEncrypted separating a damaged container from a plain file, and exits 1. A
// readable header exits 0, where an empty password list means any password is accepted.
int Check(const std::string& path) {
    bw::C_EncryptNewPC1 cipher;
    bw::CipherContainerInfo info;
    int code = cipher.ReadHeader(path, info);
    if (code == bw::kCipherSourceOpenFailed) {
        std::fprintf(stderr, "burnwright-cipher: cannot check '%s': %s (code %d)\n", path.c_str(),
                     bw::CipherResultText(code), code);
        return kExitFailed;
    }
    if (code != bw::kCipherOk) {
        bool damaged = cipher.IsEncrypted(path);
        std::printf("%s: %s\n", path.c_str(),
                    damaged ? "damaged enciphered file" : "not enciphered");
        return kExitFailed;
    }
    if (info.passwords.empty()) {
        std::printf("%s: enciphered, any password accepted\n", path.c_str());
    } else {
        std::printf("%s: enciphered, %zu accepted password%s\n", path.c_str(),
                    info.passwords.size(), info.passwords.size() == 1 ? "" : "s");
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    // Help is scanned before Parse so it works despite other problems. The word after --password
    // is skipped so a password spelled "--help" is not taken as a request for help.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        }
        if (arg == "--password")
            ++i;  // its value may look like anything
    }
    Arguments args;
    std::string problem = Parse(argc, argv, args);
    if (!problem.empty())
        return Usage(problem);

    // Parse has already checked the file count, so files[0], and files[1] for the other commands,
    // exist.
    if (args.command == "check")
        return Check(args.files[0]);
    const std::string& in = args.files[0];
    const std::string& out = args.files[1];
    bw::C_EncryptNewPC1 cipher;
    if (args.command == "encrypt") {
        int code = cipher.EncryptFile(in, out, args.password);
        return code == bw::kCipherOk ? kExitOk : Fail("encrypt", in, out, code);
    }
    // After Parse only decrypt can remain here.
    int code = cipher.DecryptFile(in, out, args.password);
    return code == bw::kCipherOk ? kExitOk : Fail("decrypt", in, out, code);
}
