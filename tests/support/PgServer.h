#pragma once
// A throwaway PostgreSQL server of Debian's postgresql package for tests and
// benchmarks: initdb into a fresh folder under /tmp, the server listening on
// a Unix socket in that folder only (no TCP port, so it meets no other
// server), stopped and removed when the object goes.
//
// The server refuses to run as root (as CI runs); then it runs as the
// package's "postgres" user (else "nobody"), which owns the folder, through
// runuser. No cluster of the system is used or started.
//
// Every command has a time limit. Header only (tests and benchmarks use it);
// not thread-safe.
#include <fcntl.h>
#include <glob.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace bw::test {

class PgServer {
public:
    // Fast: no flush to disk (tests). Durable: as a production server
    // (benchmarks that measure a commit).
    enum class Durability { Fast, Durable };

    explicit PgServer(Durability durability = Durability::Fast) : durability_(durability) {
        if (!FindPrograms() || !MakeFolder())
            return;
        std::string out;
        if (!Run({bin_ + "/initdb", "-D", dir_ + "/data", "-U", kSuperUser, "-A", "trust", "-E",
                  "UTF8", "--locale=C", "-N"},
                 true, 120000, &out)) {
            why_ = "initdb failed: " + out;
            return;
        }
        Start();
    }

    ~PgServer() {
        if (running_)
            Stop(false);
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    bool ok() const { return running_; }
    const std::string& why() const { return why_; }
    const std::string& socketFolder() const { return dir_; }

    bool Start() {
        const std::string options = std::string("-k ") + dir_ +
                                    " -c listen_addresses='' -c max_connections=40" +
                                    (durability_ == Durability::Fast ? " -c fsync=off" : "");
        std::string out;
        running_ = Run({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-l", dir_ + "/server.log", "-w",
                        "-t", "60", "-o", options, "start"},
                       true, 90000, &out);
        if (!running_)
            why_ = "pg_ctl start failed: " + out + Log();
        return running_;
    }

    // Stops the server: at once (as a crash or a pulled cable would end it,
    // connections cut) or after the connections ended.
    bool Stop(bool immediate) {
        std::string out;
        const bool stopped = Run({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m",
                                  immediate ? "immediate" : "fast", "-w", "-t", "60", "stop"},
                                 true, 90000, &out);
        if (stopped)
            running_ = false;
        return stopped;
    }

    // A URL for `database` over the server's socket; `password` goes into
    // the user part when given (the server trusts every local user, so any
    // password passes).
    std::string Url(const std::string& database, const std::string& password = "") const {
        return std::string("postgresql://") + kSuperUser +
               (password.empty() ? "" : ":" + password) + "@/" + database + "?host=" + dir_;
    }

    bool CreateDatabase(const std::string& name) {
        std::string out;
        return Run({bin_ + "/createdb", "-h", dir_, "-U", kSuperUser, name}, false, 60000, &out);
    }

    // Runs SQL in `database` with psql; its output (unaligned, tuples only)
    // goes to *output.
    bool Sql(const std::string& database, const std::string& sql, std::string* output = nullptr) {
        std::string out;
        const bool done = Run({bin_ + "/psql", "-h", dir_, "-U", kSuperUser, "-d", database, "-X",
                               "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-c", sql},
                              false, 60000, &out);
        if (output)
            *output = out;
        return done;
    }

private:
    static constexpr const char* kSuperUser = "burnwright";

    bool FindPrograms() {
        glob_t found{};
        if (::glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) != 0) {
            why_ = "no PostgreSQL server programs under /usr/lib/postgresql (package postgresql)";
            return false;
        }
        std::vector<std::string> paths(found.gl_pathv, found.gl_pathv + found.gl_pathc);
        ::globfree(&found);
        // The newest version: the one number between "postgresql/" and "/bin".
        std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
            return std::atoi(a.c_str() + 20) < std::atoi(b.c_str() + 20);
        });
        bin_ = paths.back().substr(0, paths.back().size() - 7);
        if (::geteuid() == 0) {
            for (const char* name : {"postgres", "nobody"}) {
                if (const passwd* pw = ::getpwnam(name)) {
                    user_ = name;
                    uid_ = pw->pw_uid;
                    gid_ = pw->pw_gid;
                    break;
                }
            }
            if (user_.empty()) {
                why_ = "running as root, and no user to run the server as";
                return false;
            }
        }
        return true;
    }

    bool MakeFolder() {
        char name[] = "/tmp/bw-pg-XXXXXX";
        if (!::mkdtemp(name)) {
            why_ = "mkdtemp failed";
            return false;
        }
        dir_ = name;
        if (!user_.empty() && ::chown(dir_.c_str(), uid_, gid_) != 0) {
            why_ = "cannot hand " + dir_ + " to " + user_;
            return false;
        }
        return true;
    }

    std::string Log() const {
        std::ifstream in(dir_ + "/server.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Runs a program (as the server's user when `asServer`) in the folder
    // with no input, its output gathered in *out; killed after `limitMs`.
    bool Run(std::vector<std::string> argv, bool asServer, int limitMs, std::string* out) {
        if (asServer && !user_.empty())
            argv.insert(argv.begin(), {"/usr/sbin/runuser", "-u", user_, "--"});
        const std::string outPath = dir_ + "/command.out";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> args;
        for (std::string& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        pid_t pid = -1;
        const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            *out = argv[0] + ": cannot be started";
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                *out = argv[0] + ": time limit passed";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::ifstream in(outPath);
        std::stringstream text;
        text << in.rdbuf();
        *out = text.str();
        ::unlink(outPath.c_str());
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    Durability durability_;
    std::string bin_;
    std::string dir_;
    std::string user_;  // the server's user when we are root
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool running_ = false;
    std::string why_;
};

}  // namespace bw::test
