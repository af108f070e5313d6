/*
  The part of QEMU's TCG plugin interface that our counting plugin uses,
  declared from QEMU's public plugin documentation, in the two forms that
  Debian's QEMUs offer:

    API 1    QEMU 7.2 (Debian 12): an inline add to a plain counter;
             qemu_plugin_insn_data returns a pointer to the bytes.
    API 2-4  QEMU 10.0 (Debian 13): inline adds only to per-vCPU
             scoreboards (API 2); qemu_plugin_insn_data copies the bytes
             into the caller's buffer (API 3).

  Debian's QEMU runs plugins but ships no header for them. The functions are
  QEMU's own, resolved from the QEMU binary when it loads the plugin; those
  that only one form has are weak, so one plugin loads under either and
  asks at load time which of them the QEMU it runs under exports.
*/
#ifndef QEMU_PLUGIN_API_H_
#define QEMU_PLUGIN_API_H_

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#define QEMU_PLUGIN_EXPORT                 __attribute__ ((visibility ("default")))

// The interface versions this plugin is written against; QEMU refuses a
// plugin whose qemu_plugin_version lies outside [info->version.min,
// info->version.cur], and reads it before it calls qemu_plugin_install.
#define QEMU_PLUGIN_API_VERSION_INLINE     1
#define QEMU_PLUGIN_API_VERSION_SCOREBOARD 3

#define QEMU_PLUGIN_WEAK                   __attribute__ ((weak))

typedef uint64_t qemu_plugin_id_t;

typedef struct qemu_info_t {
  const char *target_name;
  struct {
    int min;
    int cur;
  } version;
  bool system_emulation;
  union {
    struct {
      int smp_vcpus;
      int max_vcpus;
    } system;
  };
} qemu_info_t;

struct qemu_plugin_tb;
struct qemu_plugin_insn;
struct qemu_plugin_scoreboard;

// API 2: a uint64_t at an offset in each vCPU's element of a scoreboard.
typedef struct {
  struct qemu_plugin_scoreboard *score;
  size_t                         offset;
} qemu_plugin_u64;

enum qemu_plugin_cb_flags {
  QEMU_PLUGIN_CB_NO_REGS,
  QEMU_PLUGIN_CB_R_REGS,
  QEMU_PLUGIN_CB_RW_REGS,
};

enum qemu_plugin_op {
  QEMU_PLUGIN_INLINE_ADD_U64,
};

typedef void (*qemu_plugin_udata_cb_t) (qemu_plugin_id_t id, void *userdata);
typedef void (*qemu_plugin_vcpu_udata_cb_t) (unsigned int vcpu_index, void *userdata);
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t) (qemu_plugin_id_t id, struct qemu_plugin_tb *tb);

// Exported by the plugin: the version it was written for, and its entry.
extern QEMU_PLUGIN_EXPORT int qemu_plugin_version;
QEMU_PLUGIN_EXPORT int        qemu_plugin_install (qemu_plugin_id_t id, const qemu_info_t *info, int argc, char **argv);

// Translation: called for every translation block as it is translated.
void                     qemu_plugin_register_vcpu_tb_trans_cb (qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
size_t                   qemu_plugin_tb_n_insns (const struct qemu_plugin_tb *tb);
uint64_t                 qemu_plugin_tb_vaddr (const struct qemu_plugin_tb *tb);
struct qemu_plugin_insn *qemu_plugin_tb_get_insn (const struct qemu_plugin_tb *tb, size_t idx);
// API 1's form; API 3 has the same symbol as qemu_plugin_insn_data_copy_t.
const void *qemu_plugin_insn_data (const struct qemu_plugin_insn *insn);
typedef size_t (*qemu_plugin_insn_data_copy_t) (const struct qemu_plugin_insn *insn, void *dest, size_t len);
size_t   qemu_plugin_insn_size (const struct qemu_plugin_insn *insn);
uint64_t qemu_plugin_insn_vaddr (const struct qemu_plugin_insn *insn);

// Execution: a callback, or an inline operation, at the start of a block or
// before an instruction, each time it runs.
void qemu_plugin_register_vcpu_tb_exec_cb (struct qemu_plugin_tb *tb, qemu_plugin_vcpu_udata_cb_t cb,
                                           enum qemu_plugin_cb_flags flags, void *userdata);
// API 1 only.
QEMU_PLUGIN_WEAK void qemu_plugin_register_vcpu_insn_exec_inline (struct qemu_plugin_insn *insn, enum qemu_plugin_op op,
                                                                  void *ptr, uint64_t imm);

// API 2 and later only.
QEMU_PLUGIN_WEAK void qemu_plugin_register_vcpu_insn_exec_inline_per_vcpu (struct qemu_plugin_insn *insn,
                                                                           enum qemu_plugin_op      op,
                                                                           qemu_plugin_u64 entry, uint64_t imm);
QEMU_PLUGIN_WEAK struct qemu_plugin_scoreboard *qemu_plugin_scoreboard_new (size_t element_size);
QEMU_PLUGIN_WEAK void *qemu_plugin_scoreboard_find (struct qemu_plugin_scoreboard *score, unsigned int vcpu_index);

// The end of the run, and output to QEMU's log (-d plugin -D <file>).
void qemu_plugin_register_atexit_cb (qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void *userdata);
void qemu_plugin_outs (const char *string);

#endif  // QEMU_PLUGIN_API_H_
