/*
 * Decodes and encodes LZMA streams held whole in memory. Both directions check the dictionary
 * size, start a liblzma coder and pass it to RunCoder, which drives either kind; lzma_end then
 * frees the coder whether or not the run succeeded. Out is set only on success.
 */
#include "Lzma.h"

#include <algorithm>
#include <cstring>
#include <lzma.h>

namespace FvInsert {

namespace {

// Runs the coder to the end of its input, growing Out as needed from
// Expected bytes (a size the stream header states is taken at its word only
// as a first allocation: one allocation instead of a doubling series).
bool
RunCoder (lzma_stream *Stream, const UINT8 *Data, size_t Size, size_t Limit, Bytes *Out, std::string *Error,
          size_t Expected = 0)
{
  Bytes Result (std::min (Expected != 0 ? Expected : Size, Limit));
  Stream->next_in  = Data;
  Stream->avail_in = Size;
  for (;;) {
    // The buffer is full but the coder has not reported its end, so it must grow or, at Limit, be
    // refused. A buffer of 0x100000 bytes grows to 0x210000; the added constant gets it going from
    // zero.
    if (Stream->total_out == Result.size ()) {
      if (Result.size () >= Limit) {
        *Error = "LZMA data expands beyond " + std::to_string (Limit) + " bytes";
        return false;
      }

      const size_t Grown = Result.size () * 2 + 0x10000;
      Result.resize (Grown < Limit ? Grown : Limit);
    }

    // Set again on each pass, since a resize may have moved the buffer.
    Stream->next_out      = Result.data () + Stream->total_out;
    Stream->avail_out     = Result.size () - Stream->total_out;
    // The whole input is there from the start, hence LZMA_FINISH. A stream cut short ends in an
    // error status once no progress is possible.
    const lzma_ret Status = lzma_code (Stream, LZMA_FINISH);
    if (Status == LZMA_STREAM_END) {
      break;
    }

    if (Status != LZMA_OK) {
      *Error = "LZMA data does not decode (liblzma status " + std::to_string ((int)Status) + ")";
      return false;
    }
  }

  Result.resize (Stream->total_out);
  *Out = std::move (Result);
  return true;
}

bool
CheckDictionary (UINT32 DictionarySize, UINT32 Limit, std::string *Error)
{
  if (DictionarySize > Limit) {
    *Error = "LZMA dictionary size " + std::to_string (DictionarySize) + " is beyond the " +
             std::to_string (Limit >> 20) + " MiB this tool takes";
    return false;
  }

  return true;
}

}  // namespace

bool
LzmaDecode (const UINT8 *Data, size_t Size, size_t Limit, Bytes *Out, std::string *Error, UINT32 DictionaryLimit)
{
  if (Size < kLzmaHeaderSize) {
    *Error = "LZMA data shorter than its header";
    return false;
  }

  UINT32 DictionarySize;
  std::memcpy (&DictionarySize, Data + kLzmaDictionarySizeField, sizeof (DictionarySize));
  if (!CheckDictionary (DictionarySize, std::min (DictionaryLimit, kLzmaDictionaryLimit), Error)) {
    return false;
  }

  lzma_stream Stream = LZMA_STREAM_INIT;
  // liblzma gets no memory limit of its own, so the dictionary check above is what bounds its
  // allocation.
  if (lzma_alone_decoder (&Stream, UINT64_MAX) != LZMA_OK) {
    *Error = "liblzma cannot start a decoder";
    return false;
  }

  // The stated size, where it is one, as the first allocation (bounded by
  // Limit like everything the stream claims).
  UINT64 Stated;
  std::memcpy (&Stated, Data + kLzmaUncompressedField, sizeof (Stated));
  // The extra byte keeps the buffer from being full before the end is reported, which would cost a
  // growth: 1000 stated bytes allocate 1001. Unknown, zero and too large sizes fall back to the
  // input's size.
  const size_t Expected = Stated != UINT64_MAX && Stated > 0 && Stated < Limit ? (size_t)Stated + 1 : 0;
  const bool   Decoded  = RunCoder (&Stream, Data, Size, Limit, Out, Error, Expected);
  lzma_end (&Stream);
  return Decoded;
}

bool
LzmaEncode (const Bytes &Data, UINT8 Properties, UINT32 DictionarySize, Bytes *Out, std::string *Error)
{
  if (!CheckDictionary (DictionarySize, kLzmaDictionaryLimit, Error)) {
    return false;
  }

  // Properties byte = (pb * 5 + lp) * 9 + lc.
  lzma_options_lzma Options;
  if (Properties >= 9 * 5 * 5 || lzma_lzma_preset (&Options, 9)) {
    *Error = "LZMA properties byte " + std::to_string (Properties) + " is not valid";
    return false;
  }

  // For example, 93 gives lc 3, lp 0 and pb 2. These replace the preset's values, so that the
  // stream keeps the given settings.
  Options.lc        = Properties % 9;
  Options.lp        = (Properties / 9) % 5;
  Options.pb        = Properties / 45;
  Options.dict_size = DictionarySize;

  lzma_stream Stream = LZMA_STREAM_INIT;
  if (lzma_alone_encoder (&Stream, &Options) != LZMA_OK) {
    *Error = "liblzma refuses the volume image's LZMA settings";
    return false;
  }

  Bytes      Encoded;
  const bool Done = RunCoder (&Stream, Data.data (), Data.size (), SIZE_MAX, &Encoded, Error);
  lzma_end (&Stream);
  if (!Done) {
    return false;
  }

  if (Encoded.size () < kLzmaHeaderSize) {
    *Error = "liblzma wrote no stream header";
    return false;
  }

  const UINT64 Size = Data.size ();
  // Lowest byte first: a size of 0x1234 is stored as 0x34, 0x12 and six zero bytes.
  for (size_t Index = 0; Index < 8; Index++) {
    Encoded[kLzmaUncompressedField + Index] = (UINT8)(Size >> (8 * Index));
  }

  *Out = std::move (Encoded);
  return true;
}

}  // namespace FvInsert
