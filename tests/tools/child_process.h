// Test helper: runs part of a test in a child process, so that what it changes
// about the process (its user, its mounts, its limits) ends with it.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "odd_files.h"

namespace test_files {

// Runs `body` in a child process and returns its exit status (-1 when it died
// of a signal or could not start). The child exits with `body`'s result.
inline int in_child(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    const int result = body();
    std::fflush(nullptr);
    _exit(result);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

enum class ChildEnd { passed, failed, not_prepared, died };

// Runs `prepare` and then `body` in a child process; `body` does not run when
// `prepare` returns false. The child's test failures are printed as they
// happen and make it end `failed`.
inline ChildEnd run_in_child(const std::function<bool()>& prepare,
                             const std::function<void()>& body) {
  constexpr int kNotPrepared = 77;
  const int status = in_child([&] {
    if (!prepare()) return kNotPrepared;
    body();
    return testing::Test::HasFailure() ? 1 : 0;
  });
  switch (status) {
    case -1:
      return ChildEnd::died;
    case 0:
      return ChildEnd::passed;
    case kNotPrepared:
      return ChildEnd::not_prepared;
    default:
      return ChildEnd::failed;
  }
}

// Gives up root for the rest of the process: becomes "nobody", in no group
// but "nogroup". False when that cannot be done.
inline bool become_nobody() {
  return ::setgroups(0, nullptr) == 0 && ::setresgid(kNogroup, kNogroup, kNogroup) == 0 &&
         ::setresuid(kNobody, kNobody, kNobody) == 0;
}

}  // namespace test_files
