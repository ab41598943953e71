// What this process holds, as the kernel lists it: its threads in
// /proc/self/task, its descriptors in /proc/self/fd.
#pragma once

#include <filesystem>

inline int Entries(const char *folder) {
    int n = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}
