// Front-to-back reader over a fuzzer input. Fields are taken in the order a
// target asks for them, little-endian, and read as zero once the input is
// used up, so every input is a valid scenario and seeds are easy to write by
// hand (Fuzz/make-corpus.py).
#ifndef QUORLANE_FUZZ_INPUT_H_
#define QUORLANE_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace FuzzInput {

class Reader {
public:
  Reader (const uint8_t *Data, size_t Size) : mData (Data), mSize (Size) {}

  uint8_t U8 () { return mOffset < mSize ? mData[mOffset++] : 0; }

  uint16_t U16 ()
  {
    uint16_t Low = U8 ();
    return (uint16_t)(Low | (U8 () << 8));
  }
  uint32_t U32 ()
  {
    uint32_t Low = U16 ();
    return Low | ((uint32_t)U16 () << 16);
  }
  uint64_t U64 ()
  {
    uint64_t Low = U32 ();
    return Low | ((uint64_t)U32 () << 32);
  }

  std::vector<uint8_t> Bytes (size_t Count)
  {
    std::vector<uint8_t> Out;
    for (size_t Index = 0; Index < Count && mOffset < mSize; Index++) {
      Out.push_back (mData[mOffset++]);
    }

    return Out;
  }

  std::vector<uint8_t> Rest () { return Bytes (mSize - mOffset); }
  bool                 Empty () const { return mOffset >= mSize; }

private:
  const uint8_t *mData;
  size_t         mSize;
  size_t         mOffset = 0;
};

}  // namespace FuzzInput

// A broken property is a crash for libFuzzer: it keeps the input and stops.
#define FUZZ_CHECK(Condition, ...)                                                              \
  do {                                                                                          \
    if (!(Condition)) {                                                                         \
      std::fprintf (stderr, "FUZZ_CHECK failed: %s (%s:%d): ", #Condition, __FILE__, __LINE__); \
      std::fprintf (stderr, __VA_ARGS__);                                                       \
      std::fprintf (stderr, "\n");                                                              \
      std::abort ();                                                                            \
    }                                                                                           \
  } while (0)

#endif  // QUORLANE_FUZZ_INPUT_H_
