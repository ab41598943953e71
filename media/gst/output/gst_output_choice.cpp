// The output as the library ships: the system's, for the whole process.
#include "gst_output.h"

namespace media::gst {

std::shared_ptr<Output> CurrentOutput() {
    // Never destroyed: the output may be in use by workers when a host exits.
    static const std::shared_ptr<Output> &system = *new std::shared_ptr<Output>(SystemOutput());
    return system;
}

}  // namespace media::gst
