// The DSD backend's seven operations over the one adapter instance.
#include "sacd/dsd_backend.hpp"
#include "sacd/input_sacd.hpp"

namespace {

int dsd_open(const char* path, const input_request& request, input_description& out) {
    return sacd_input.open(path, request, out);
}

// The handle is ignored here and in the other operations except get_format: every call goes to the
// single sacd_input.
int dsd_read_data(int, uint8_t* dst, int length) { return sacd_input.read_data(dst, length); }

// A zero handle reports failure without touching the adapter; any other handle reads the adapter's
// current format.
int dsd_get_format(int handle, audio_format_t* out) {
    if (handle == 0) return 0;
    sacd_input.get_format(out);
    return 1;
}

int dsd_close_input(int) { return 1; }  // the next open releases the file

int64_t dsd_get_total(int) { return sacd_input.total_bytes(); }

double dsd_get_length(int) { return sacd_input.length_seconds(); }

int dsd_seek_to(int64_t frame) { return sacd_input.seek_to(frame); }

int dsd_get_bitrate(int, int, float* out) {
    *out = float(sacd_input.bitrate_kbps());
    return 1;
}

}  // namespace

// Aggregate initialization places these functions by position, so their order must follow the
// member order of backend_entry_t and its inner table.
const backend_entry_t dsd_backend{{dsd_get_bitrate, dsd_seek_to, dsd_get_length, dsd_get_total, dsd_close_input,
                                   dsd_get_format, dsd_read_data},
                                  dsd_open};
