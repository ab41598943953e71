// Counts and prints the host test's checks.
#pragma once

#include <cstdio>

class Tally {
public:
    // A quiet tally prints only failing checks.
    explicit Tally(bool quiet = false) : quiet_(quiet) {}

    // Records one check; a failing one is printed with what was seen.
    bool Check(bool ok, const char *what, long seen = 0) {
        if (ok) {
            ++passed_;
            if (!quiet_) std::printf("ok    %s\n", what);
        } else {
            ++failed_;
            std::printf("FAIL  %s (saw %ld)\n", what, seen);
        }
        std::fflush(stdout);
        return ok;
    }

    // Checks that an operation gave the expected result.
    bool Equal(long seen, long expected, const char *what) { return Check(seen == expected, what, seen); }

    int Finish() const {
        std::printf("%d passed, %d failed\n", passed_, failed_);
        return failed_ == 0 ? 0 : 1;
    }

private:
    bool quiet_;
    int passed_ = 0;
    int failed_ = 0;
};
