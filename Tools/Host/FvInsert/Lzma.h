// LZMA "alone" streams, the data of an LZMA GUID-defined section, through
// Debian's liblzma.
#ifndef FV_INSERT_LZMA_H_
#define FV_INSERT_LZMA_H_

#include <FirmwareImageLib.h>

#include <string>

namespace FvInsert {

using FirmwareImage::Bytes;

// The 13-byte header: properties byte (lc, lp, pb), dictionary size, and the
// uncompressed size (all ones when unknown).
constexpr size_t kLzmaHeaderSize          = 13;
constexpr size_t kLzmaDictionarySizeField = 1;
constexpr size_t kLzmaUncompressedField   = 5;

// The largest dictionary this tool decodes or encodes with: the stream
// header's size is untrusted, and liblzma allocates it up front (the
// encoder several times over). OVMF uses 16 MiB.
constexpr UINT32 kLzmaDictionaryLimit = 64u << 20;

// Decodes one stream; refuses one that would expand beyond Limit bytes or
// whose dictionary is beyond DictionaryLimit (at most kLzmaDictionaryLimit).
bool LzmaDecode (const UINT8 *Data, size_t Size, size_t Limit, Bytes *Out, std::string *Error,
                 UINT32 DictionaryLimit = kLzmaDictionaryLimit);

// Encodes Data with the given properties byte and dictionary size at the
// strongest preset. liblzma writes an unknown size and an end marker; the
// real size goes into the header, since the firmware's decoder in SEC cannot
// work with an unknown one. The same input gives the same bytes.
bool LzmaEncode (const Bytes &Data, UINT8 Properties, UINT32 DictionarySize, Bytes *Out, std::string *Error);

}  // namespace FvInsert

#endif  // FV_INSERT_LZMA_H_
