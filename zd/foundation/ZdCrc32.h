// The CRC-32 the library's files keep (journals, index checks, replacement journals): zlib's crc32, the
// same polynomial (0x04C11DB7, bits reflected) and the same inversion before and after, so that files
// written by zlib's function are read by this one and the other way round. Long runs of bytes are summed
// by carry-less multiplication (PCLMULQDQ, or VPCLMULQDQ on 512-bit registers) where the processor has it,
// found at run time; zlib's function sums the rest, and everything on other processors.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of crc's bytes followed by length bytes at bytes: ZdCrc32(ZdCrc32(0, a), b) is the CRC-32 of
// a followed by b, as with zlib's crc32. bytes may be null when length is 0.
uint32_t ZdCrc32(uint32_t crc, const void* bytes, size_t length);

namespace zd_crc32 {

// How long runs are summed. The widest folding the processor has is taken at the first call; a test forces
// each way through SetPath to check them all on one machine.
enum class Path { kPortable, kFolding, kWideFolding };
// Whether this processor can fold (x86-64 with PCLMULQDQ).
bool FoldingAvailable();
// Whether it can fold 64 bytes an instruction (AVX-512 with VPCLMULQDQ, the system keeping its registers).
bool WideFoldingAvailable();
// The way taken from now on; one not available takes the widest that is (kWideFolding: kFolding, else
// kPortable). Returns the way before.
Path SetPath(Path path);

}  // namespace zd_crc32
