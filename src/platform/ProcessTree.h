#pragma once
// The descendants of a process, found through /proc, and their end.
//
// A child's process group does not hold everything the child starts: a
// program may start helpers in a session or group of their own, and a
// nested run of this program starts each of its children in a group of its
// own. Following the parent links finds them all. Ending a tree stops its
// members first (SIGSTOP), walking the links again until a walk finds no new
// member, so that none can start another behind the walk's back; then every
// member gets SIGKILL.
//
// A reaper of orphans (PR_SET_CHILD_SUBREAPER) keeps the tree whole: a
// member whose parent ends becomes the reaper's child instead of init's, so
// it is still found from the reaper.
//
// Made for a keeper process forked from a threaded program, which may neither
// take a lock nor allocate: every function here makes system calls only, on
// fixed buffers, and may run between fork and exit. Thread-safe (no state).
#include <sys/types.h>

namespace bw::platform {

class ProcessTree {
public:
    // Members one walk collects at most; EndDescendants then leaves the rest
    // to the next call (their parents are gone, so they are the reaper's).
    static constexpr int kMaxMembers = 1024;

    // Makes the calling process the reaper of its orphaned descendants.
    static bool BecomeSubreaper();

    // Stops every descendant of `root` (not root itself) and writes their ids
    // into `members`, at most `capacity`. Returns how many were found, or -1
    // when /proc cannot be read.
    static int StopDescendants(pid_t root, pid_t* members, int capacity);

    // Stops and kills every descendant of `root` and every member of the
    // process group `group` (when > 0). Returns the number of descendants
    // found, or -1 when /proc cannot be read (the group is ended all the same).
    static int EndDescendants(pid_t root, pid_t group);

    // The parent of `pid` as /proc tells it, or -1 when it is gone.
    static pid_t ParentOf(pid_t pid);
};

}  // namespace bw::platform
