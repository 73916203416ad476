#pragma once
// Runs a program to its end for the whole-process benchmarks: standard output
// to /dev/null, extra environment variables added (or put in place of this
// process's), and the child's exit
// status, CPU time and peak memory read back from wait4.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace bw::bench {

struct ProcessUsage {
    int status = -1;  // exit status, -1 when it did not start or was killed
    double cpuSeconds = 0;
    long maxRssKiB = 0;
};

inline ProcessUsage SpawnAndWait(const std::string& exe, const std::vector<std::string>& args,
                                 const std::vector<std::string>& extraEnv = {},
                                 const std::string& cwd = "") {
    std::vector<std::string> all{exe};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // A variable given here replaces the one of this process (a child finds
    // the first of two).
    auto given = [&extraEnv](const std::string& entry) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (const std::string& extra : extraEnv)
            if (extra.compare(0, name.size(), name) == 0)
                return true;
        return false;
    };
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e)
        if (!given(*e))
            envs.emplace_back(*e);
    envs.insert(envs.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    ProcessUsage u;
    pid_t pid;
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        rusage ru{};
        wait4(pid, &status, 0, &ru);
        u.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        u.cpuSeconds = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec +
                       ru.ru_stime.tv_usec / 1e6;
        u.maxRssKiB = ru.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&fa);
    return u;
}

}  // namespace bw::bench
