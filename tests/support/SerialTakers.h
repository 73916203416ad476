/*
 * Each child process gets its own output pipe, and one shared "go" pipe holds them all back until
 * the parent closes its write end. Each message is one line: a kind byte ('N' for a number, 'E'
 * for an error), then the payload. The parent polls every open pipe until all of them reach end of
 * file or the time limit passes. It then kills the children still open, reaps every child, and
 * splits the gathered bytes into numbers and errors.
 */
#pragma once
// Several processes taking serial numbers from one store at the same time,
// as the stations of a line do. Each child opens its own store (as another
// program would), waits until every child is ready, takes its numbers and
// reports them through a pipe. Open no SQLite store of the same file in the
// calling process while this runs (SQLite's locks are the process's own).
// Header only (tests and benchmarks use it).
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "records/RecordStore.h"

namespace bw::test {

struct TakersResult {
    std::vector<uint32_t> numbers;    // every number taken, by any process
    std::vector<std::string> errors;  // what went wrong in a process
};

// Each of `processes` children takes `count` numbers. The numbers are grouped by child, each group
// in the order it was taken, with no duplicates removed, so a test can count repeats itself;
// `limitMs` bounds the whole gathering phase.
inline TakersResult TakeInProcesses(const records::StoreLocation& where, const std::string& series,
                                    uint32_t first, int processes, int count,
                                    int limitMs = 600000) {
    TakersResult result;
    // A read from go[0] returns end of file only once every write end is closed, so each child
    // closes its inherited go[1] first; otherwise no child could ever start.
    int go[2];
    if (::pipe(go) != 0) {
        result.errors.push_back("pipe failed");
        return result;
    }
    struct Child {
        pid_t pid = -1;
        int fd = -1;
        std::string bytes;
    };
    std::vector<Child> children;
    for (int k = 0; k < processes; ++k) {
        int out[2];
        if (::pipe(out) != 0) {
            result.errors.push_back("pipe failed");
            break;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            ::close(out[0]);
            // The read ends of earlier children were inherited through fork; closing them here
            // leaves the parent their only holder.
            for (const Child& other : children)
                ::close(other.fd);
            char ready;
            while (::read(go[0], &ready, 1) > 0) {
            }
            // Loops over partial writes so a message is never split by a short write; a failed
            // write ends the child with status 3.
            const auto send = [&](char kind, const std::string& payload) {
                std::string message(1, kind);
                message += payload;
                message += '\n';
                for (size_t done = 0; done < message.size();) {
                    const ssize_t n = ::write(out[1], message.data() + done, message.size() - done);
                    if (n <= 0)
                        ::_exit(3);
                    done += static_cast<size_t>(n);
                }
            };
            std::string error;
            auto store = records::OpenRecordStore(where, {}, &error);
            if (!store) {
                send('E', error);
                ::_exit(2);
            }
            // Each child reports as a host of its own, "host-0", "host-1", and so on, to the
            // store.
            for (int i = 0; i < count; ++i) {
                uint32_t number = 0;
                if (!store->TakeSerial(series, first, "host-" + std::to_string(k), "/station",
                                       &number, &error)) {
                    send('E', error);
                    ::_exit(1);
                }
                send('N', std::to_string(number));
            }
            store.reset();
            ::_exit(0);
        }
        ::close(out[1]);
        // out[1] is closed before the fork result is checked, so the parent holds no write end and
        // end of file on out[0] means the child is done writing.
        if (pid < 0) {
            ::close(out[0]);
            result.errors.push_back("fork failed");
            break;
        }
        children.push_back({pid, out[0], {}});
    }
    ::close(go[0]);
    ::close(go[1]);  // every child starts now
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        std::vector<pollfd> open;
        std::vector<Child*> owners;
        for (Child& child : children) {
            if (child.fd >= 0) {
                open.push_back({child.fd, POLLIN, 0});
                owners.push_back(&child);
            }
        }
        if (open.empty())
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // A timeout, a poll failure or a deadline already passed all end gathering with the same
        // error.
        if (left <= 0 || ::poll(open.data(), open.size(), static_cast<int>(left)) <= 0) {
            result.errors.push_back("time limit passed");
            break;
        }
        for (size_t i = 0; i < open.size(); ++i) {
            if (open[i].revents == 0)
                continue;
            Child& child = *owners[i];
            char buffer[4096];
            // End of file, or any read error but EINTR, marks this child's pipe as finished; EINTR
            // keeps it for the next poll.
            const ssize_t n = ::read(child.fd, buffer, sizeof buffer);
            if (n > 0) {
                child.bytes.append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(child.fd);
                child.fd = -1;
            }
        }
    }
    // A descriptor still open here means gathering stopped early; that child is killed so waitpid
    // cannot block. The status recorded is the raw waitpid value.
    for (Child& child : children) {
        if (child.fd >= 0) {
            ::close(child.fd);
            ::kill(child.pid, SIGKILL);
        }
        int status = 0;
        ::waitpid(child.pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            result.errors.push_back("a taker ended with status " + std::to_string(status));
        // Only newline-ended lines count, so an unfinished last line is dropped. For example,
        // "N17\nEdisk full\nN1" gives the number 17 and the error "disk full". Lines with no
        // payload are skipped.
        size_t begin = 0;
        for (size_t end; (end = child.bytes.find('\n', begin)) != std::string::npos;
             begin = end + 1) {
            const std::string line = child.bytes.substr(begin, end - begin);
            if (line.size() > 1 && line[0] == 'N')
                result.numbers.push_back(static_cast<uint32_t>(std::stoul(line.substr(1))));
            else if (line.size() > 1)
                result.errors.push_back(line.substr(1));
        }
    }
    return result;
}

}  // namespace bw::test
