/*
  InsnRangeCount: a QEMU TCG plugin that counts the instructions a guest
  executes inside one address range (a loaded image) and outside it, and
  splits off the stretch from the first entry at one address to the return
  from that call:

    qemu-system-x86_64 -icount shift=0,sleep=off ... -d plugin -D <log> \
      -plugin InsnRangeCount.so,base=<first byte>,size=<bytes>,entry=<address>

  At the end of the run it writes "<name> <value>" lines to QEMU's log:
    range 0x<base> 0x<end> entry 0x<entry>
    entered 0|1              the entry address ran (as the first of a block)
    entered-by-call 0|1      ... and the block before it ended with a call
    return 0x<address>       the address after that call
    returned 0|1             the return address ran again after the entry
    inside <n>               instructions in the range from entry to return
    outside <n>              instructions outside the range in that time
                             (what the image calls, and any interrupt taken)
    range-total <n>          instructions in the range over the whole run
    translations <n>         blocks translated
    total <n>                instructions over the whole run

  The count is exact: an inline add before every instruction, once also for
  an instruction that QEMU runs again in a block of its own after it reached
  a device in mid-block (check-plugin.sh holds both). The entry and
  the return are seen by a callback at the start of every block, which also
  notes where each block ends, so the block that made the call tells the
  return address. Needs one vCPU (the window is one thread's).

  One build runs under QEMU 7.2 (plugin API 1: inline adds to plain
  counters) and QEMU 10 (API 2-4: inline adds only to per-vCPU
  scoreboards, instruction bytes copied out): which form the QEMU has is
  read from the functions it exports when it loads the plugin.
*/
#include <inttypes.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "QemuPluginApi.h"

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_API_VERSION_INLINE;

// QEMU reads qemu_plugin_version after the dynamic loader has run this,
// and before it calls qemu_plugin_install. API 1's inline add is gone from
// QEMU 9 on, and the scoreboards are not in QEMU 7.2, so the weak symbols
// that resolved tell which API to declare (QEMU 7.2 takes 0..1, QEMU 10
// 2..4). A QEMU with scoreboards but API 3's qemu_plugin_insn_data not yet
// (QEMU 9.0, at most 2) refuses the plugin with its own message.
__attribute__ ((constructor)) static void
ChooseApi (void)
{
  if ((qemu_plugin_register_vcpu_insn_exec_inline_per_vcpu != NULL) && (qemu_plugin_scoreboard_new != NULL) &&
      (qemu_plugin_scoreboard_find != NULL))
  {
    qemu_plugin_version = QEMU_PLUGIN_API_VERSION_SCOREBOARD;
  }
}

typedef struct {
  uint64_t Start;
  uint64_t End;  // the address after the block's last instruction
  bool     EndsInCall;
} BLOCK;

static uint64_t mBase, mEnd, mEntry;
static bool     mHaveRange;

// Incremented by inline adds: instructions in and out of the range. API 1
// adds to mCounts; API 2 and later to the one vCPU's element of
// mScoreboard (which QEMU may move as it grows: found again on each read).
typedef struct {
  uint64_t InRange;
  uint64_t OutOfRange;
} COUNTS;

static COUNTS                         mCounts;
static struct qemu_plugin_scoreboard *mScoreboard;

static const COUNTS *
CountsOf (unsigned int VcpuIndex)
{
  return mScoreboard != NULL ? qemu_plugin_scoreboard_find (mScoreboard, VcpuIndex) : &mCounts;
}

static void
CountEachRun (struct qemu_plugin_insn *Insn, bool InRange)
{
  if (mScoreboard != NULL) {
    qemu_plugin_u64 Entry = { mScoreboard, InRange ? offsetof (COUNTS, InRange) : offsetof (COUNTS, OutOfRange) };
    qemu_plugin_register_vcpu_insn_exec_inline_per_vcpu (Insn, QEMU_PLUGIN_INLINE_ADD_U64, Entry, 1);
  } else {
    qemu_plugin_register_vcpu_insn_exec_inline (Insn, QEMU_PLUGIN_INLINE_ADD_U64,
                                                InRange ? &mCounts.InRange : &mCounts.OutOfRange, 1);
  }
}

// The instruction's bytes, at most Size of them, into Buffer; their count.
static size_t
InsnBytes (const struct qemu_plugin_insn *Insn, uint8_t *Buffer, size_t Size)
{
  size_t Length = qemu_plugin_insn_size (Insn);
  if (Length > Size) {
    Length = Size;
  }

  if (mScoreboard != NULL) {
    // API 3's form of the same symbol (the detour through void (*)(void)
    // states that the declared type is not the one called).
    qemu_plugin_insn_data_copy_t Copy = (qemu_plugin_insn_data_copy_t)(void (*) (void))qemu_plugin_insn_data;
    return Copy (Insn, Buffer, Length);
  }

  memcpy (Buffer, qemu_plugin_insn_data (Insn), Length);
  return Length;
}

static enum {
  Waiting,
  Inside,
  Done
} mState = Waiting;
static uint64_t mReturn;
static bool     mEnteredByCall;
static uint64_t mInAtEntry, mOutAtEntry, mInAtReturn, mOutAtReturn;
static uint64_t mLastEnd, mTranslations;
static bool     mLastEndsInCall;

// An x86 call: E8 (near, relative), FF /2 and FF /3 (indirect), 9A (far),
// after any prefixes (operand/address size, segment, repeat, REX).
static bool
IsCall (const uint8_t *Bytes, size_t Size)
{
  size_t At = 0;
  while (At < Size && (Bytes[At] == 0x66 || Bytes[At] == 0x67 || Bytes[At] == 0xF2 || Bytes[At] == 0xF3 ||
                       Bytes[At] == 0x2E || Bytes[At] == 0x36 || Bytes[At] == 0x3E || Bytes[At] == 0x26 ||
                       Bytes[At] == 0x64 || Bytes[At] == 0x65 || (Bytes[At] & 0xF0) == 0x40))
  {
    At++;
  }

  if (At >= Size) {
    return false;
  }

  if (Bytes[At] == 0xE8 || Bytes[At] == 0x9A) {
    return true;
  }

  if (Bytes[At] == 0xFF && At + 1 < Size) {
    unsigned Reg = (Bytes[At + 1] >> 3) & 7;
    return Reg == 2 || Reg == 3;
  }

  return false;
}

static void
BlockRuns (unsigned int VcpuIndex, void *UserData)
{
  const BLOCK  *Block  = UserData;
  const COUNTS *Counts = CountsOf (VcpuIndex);

  if (mState == Waiting && Block->Start == mEntry) {
    mState         = Inside;
    mEnteredByCall = mLastEndsInCall;
    mReturn        = mLastEnd;
    mInAtEntry     = Counts->InRange;
    mOutAtEntry    = Counts->OutOfRange;
  } else if (mState == Inside && Block->Start == mReturn) {
    mState       = Done;
    mInAtReturn  = Counts->InRange;
    mOutAtReturn = Counts->OutOfRange;
  }

  mLastEnd        = Block->End;
  mLastEndsInCall = Block->EndsInCall;
}

static void
BlockTranslated (qemu_plugin_id_t Id, struct qemu_plugin_tb *Tb)
{
  (void)Id;
  size_t Count = qemu_plugin_tb_n_insns (Tb);
  if (Count == 0) {
    return;
  }

  for (size_t Index = 0; Index < Count; Index++) {
    struct qemu_plugin_insn *Insn    = qemu_plugin_tb_get_insn (Tb, Index);
    uint64_t                 Address = qemu_plugin_insn_vaddr (Insn);
    bool                     In      = mHaveRange && Address >= mBase && Address < mEnd;
    CountEachRun (Insn, In);
  }

  if (!mHaveRange) {
    return;
  }

  // One record per translation, kept to the end of the run: QEMU may run a
  // translated block until then. 24 bytes each; a dispatched OVMF boot
  // translates about 21 000 blocks (the log's "translations" line).
  BLOCK *Block = malloc (sizeof (*Block));
  if (Block == NULL) {
    qemu_plugin_outs ("InsnRangeCount: out of memory\n");
    abort ();
  }

  struct qemu_plugin_insn *Last = qemu_plugin_tb_get_insn (Tb, Count - 1);
  uint8_t                  Bytes[16];  // an x86 instruction is at most 15
  mTranslations++;
  Block->Start      = qemu_plugin_tb_vaddr (Tb);
  Block->End        = qemu_plugin_insn_vaddr (Last) + qemu_plugin_insn_size (Last);
  Block->EndsInCall = IsCall (Bytes, InsnBytes (Last, Bytes, sizeof (Bytes)));
  qemu_plugin_register_vcpu_tb_exec_cb (Tb, BlockRuns, QEMU_PLUGIN_CB_NO_REGS, Block);
}

static void
Report (qemu_plugin_id_t Id, void *UserData)
{
  (void)Id;
  (void)UserData;
  const COUNTS *Counts = CountsOf (0);
  char          Text[1024];
  int           Length = 0;
  if (mHaveRange) {
    Length += snprintf (Text + Length, sizeof (Text) - Length,
                        "range 0x%" PRIx64 " 0x%" PRIx64 " entry 0x%" PRIx64 "\n"
                        "entered %d\nentered-by-call %d\nreturn 0x%" PRIx64 "\nreturned %d\n"
                        "inside %" PRIu64 "\noutside %" PRIu64 "\nrange-total %" PRIu64 "\ntranslations %" PRIu64 "\n",
                        mBase, mEnd, mEntry, mState != Waiting, mEnteredByCall, mReturn, mState == Done,
                        mInAtReturn - mInAtEntry, mOutAtReturn - mOutAtEntry, Counts->InRange, mTranslations);
  }

  snprintf (Text + Length, sizeof (Text) - Length, "total %" PRIu64 "\n", Counts->InRange + Counts->OutOfRange);
  qemu_plugin_outs (Text);
}

// A number as C writes it (0x... hexadecimal, else decimal), nothing after.
static bool
ParseNumber (const char *Text, uint64_t *Value)
{
  char *End = NULL;
  if (*Text == '\0' || *Text == '-') {
    return false;
  }

  *Value = strtoull (Text, &End, 0);
  return *End == '\0';
}

QEMU_PLUGIN_EXPORT int
qemu_plugin_install (qemu_plugin_id_t Id, const qemu_info_t *Info, int Argc, char **Argv)
{
  uint64_t Size     = 0;
  bool     HaveBase = false, HaveSize = false, HaveEntry = false;

  if (!Info->system_emulation || Info->system.smp_vcpus != 1) {
    qemu_plugin_outs ("InsnRangeCount: needs system emulation with one vCPU\n");
    return -1;
  }

  for (int Index = 0; Index < Argc; Index++) {
    const char *Arg  = Argv[Index];
    const char *Sign = strchr (Arg, '=');
    bool        Ok   = Sign != NULL;
    if (Ok && strncmp (Arg, "base=", 5) == 0) {
      Ok = HaveBase = ParseNumber (Sign + 1, &mBase);
    } else if (Ok && strncmp (Arg, "size=", 5) == 0) {
      Ok = HaveSize = ParseNumber (Sign + 1, &Size) && Size != 0;
    } else if (Ok && strncmp (Arg, "entry=", 6) == 0) {
      Ok = HaveEntry = ParseNumber (Sign + 1, &mEntry);
    } else {
      Ok = false;
    }

    if (!Ok) {
      char Text[256];
      snprintf (Text, sizeof (Text), "InsnRangeCount: bad argument '%s' (base=, size=, entry=: numbers)\n", Arg);
      qemu_plugin_outs (Text);
      return -1;
    }
  }

  if (HaveBase || HaveSize || HaveEntry) {
    if (!(HaveBase && HaveSize && HaveEntry) || mBase + Size < mBase) {
      qemu_plugin_outs ("InsnRangeCount: give base, size and entry together, a range that does not wrap\n");
      return -1;
    }

    mEnd       = mBase + Size;
    mHaveRange = true;
  }

  if (qemu_plugin_version == QEMU_PLUGIN_API_VERSION_SCOREBOARD) {
    mScoreboard = qemu_plugin_scoreboard_new (sizeof (COUNTS));
  } else if (qemu_plugin_register_vcpu_insn_exec_inline == NULL) {
    qemu_plugin_outs ("InsnRangeCount: this QEMU has neither plugin API 1's inline add nor API 2's scoreboards\n");
    return -1;
  }

  qemu_plugin_register_vcpu_tb_trans_cb (Id, BlockTranslated);
  qemu_plugin_register_atexit_cb (Id, Report, NULL);
  return 0;
}
