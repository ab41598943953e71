// Makes every pipeline's change to NULL take longer, through the
// framework's own tracing hooks: a teardown as slow as a loaded machine's,
// with the library taking no part in it.
#pragma once

#include <chrono>

namespace e2e {

// For as long as it lives, each change of a pipeline to NULL first waits `extra`.
class SlowTeardowns {
public:
    explicit SlowTeardowns(std::chrono::milliseconds extra);
    ~SlowTeardowns();
    SlowTeardowns(const SlowTeardowns &) = delete;
    SlowTeardowns &operator=(const SlowTeardowns &) = delete;
};

}  // namespace e2e
