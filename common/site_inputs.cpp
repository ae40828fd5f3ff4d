// site_inputs.cpp - the counts behind the input copies, and one whole
// reading of an input.
//
// May touch: the input named by the caller (read only); private scratch
// files without a name in the temporary directory (created, written, read;
// gone when closed).
// Reports: nothing (a failed reading is noted in the layer's record of
// unread inputs).
#include "common/site_inputs.h"

#include <cerrno>

namespace mvk {

unsigned long& site_inputs_generation() {
    static unsigned long n = 0;
    return n;
}

unsigned long& run_inputs_generation() {
    static unsigned long n = 0;
    return n;
}

namespace {

constexpr int TRIES = 3;
constexpr size_t COPY_PIECE = 64 * 1024;

// The rest of `in` into a new scratch file, left open for reading from
// its start in `mode`; null when it could not be made.
InputCopy copy_of(dosfs::File& in, dosfs::Mode mode) {
    auto copy = std::make_shared<dosfs::File>();
    if (!copy->create_scratch()) return nullptr;
    for (;;) {
        const std::string piece = in.read(COPY_PIECE);
        if (piece.empty()) break;
        if (!copy->write(piece)) return nullptr;
    }
    if (!copy->read_back(mode)) return nullptr;
    return copy;
}

}  // namespace

InputState take_input(const std::string& path, dosfs::Mode mode, InputCopy& copy,
                      const std::function<void(dosfs::File&)>& parse) {
    for (int attempt = 0; attempt < TRIES; ++attempt) {
        copy.reset();
        dosfs::File f;
        if (!f.open(path, dosfs::Mode::ReadRaw))
            return dosfs::counts_as_absent(dosfs::last_error()) ? InputState::Absent : InputState::Failed;
        dosfs::Stamp before, after;
        if (!f.stamp(before)) return InputState::Failed;
        if (before.size <= KEPT_IN_MEMORY) {
            f.read_back(mode);
            parse(f);
        } else {
            copy = copy_of(f, mode);
            if (!copy) {
                dosfs::note_read_failure(dosfs::host_path(path), EIO);
                return InputState::Failed;
            }
        }
        if (f.error() != 0) {
            copy.reset();
            return InputState::Failed;  // noted by the layer
        }
        if (f.stamp(after) && after == before) return InputState::Read;
    }
    // Written to at every try: no reading of it can be trusted.
    copy.reset();
    dosfs::note_read_failure(dosfs::host_path(path), EAGAIN);
    return InputState::Failed;
}

}  // namespace mvk
