// Test helper: runs part of a test in a child process, so that what it changes
// about the process (its user, its mounts, its limits) ends with it.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace test_files {

enum class ChildEnd { passed, failed, not_prepared, died };

// Runs `prepare` and then `body` in a child process; `body` does not run when
// `prepare` returns false. The child's test failures are printed as they
// happen and make it end `failed`.
inline ChildEnd run_in_child(const std::function<bool()>& prepare,
                             const std::function<void()>& body) {
  constexpr int kNotPrepared = 77;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return ChildEnd::died;
  if (child == 0) {
    if (!prepare()) _exit(kNotPrepared);
    body();
    std::fflush(nullptr);
    _exit(testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return ChildEnd::died;
  switch (WEXITSTATUS(status)) {
    case 0:
      return ChildEnd::passed;
    case kNotPrepared:
      return ChildEnd::not_prepared;
    default:
      return ChildEnd::failed;
  }
}

}  // namespace test_files
