#pragma once
// A write past the file-size limit (RLIMIT_FSIZE) raises SIGXFSZ, whose default action ends the
// whole process. After this call the signal does nothing: the write fails with EFBIG and is
// reported like any other failed write. It is a handler that does nothing rather than SIG_IGN,
// because a handler goes back to the default in the programs this process starts.
// Process-wide; call once at start.
namespace quorvel {

void survive_file_size_limit();

}  // namespace quorvel
