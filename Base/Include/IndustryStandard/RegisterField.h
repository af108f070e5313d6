/** @file
  Named bit fields of device registers. A field is its lowest bit and its
  width; code reads and writes a register through its fields by name instead
  of open-coded masks, and each device header lists its registers with their
  offsets and fields in datasheet order.

  A register also says which way the CPU may access it. Typed accessors take
  only registers of the right direction, so writing a status register or
  reading back a write-only control register does not compile: on real
  parts such an access reaches another register at the same offset or
  nothing at all.

  Everything is constexpr and freestanding: the firmware image and the host
  models use the same definitions. The accessors are forced inline so that a
  field costs the image no more than the mask it stands for, even at -Oz.
**/
#ifndef INDUSTRY_STANDARD_REGISTER_FIELD_H_
#define INDUSTRY_STANDARD_REGISTER_FIELD_H_

#include <Base.h>

template <typename ValueType>
struct RegisterField {
  UINT8 Low;    ///< lowest bit of the field
  UINT8 Width;  ///< number of bits

  /// The field's bits in place.
  [[gnu::always_inline]] constexpr ValueType Mask (VOID) const { return (ValueType)(((1ULL << Width) - 1) << Low); }

  /// The field's value, shifted down.
  [[gnu::always_inline]] constexpr ValueType Get (ValueType Register) const
  {
    return (ValueType)((Register & Mask ()) >> Low);
  }

  /// Value placed in the field, nothing else set.
  [[gnu::always_inline]] constexpr ValueType Of (UINT64 Value) const { return (ValueType)((Value << Low) & Mask ()); }

  /// Register with the field replaced by Value.
  [[gnu::always_inline]] constexpr ValueType With (ValueType Register, UINT64 Value) const
  {
    return (ValueType)((Register & (ValueType)~Mask ()) | Of (Value));
  }

  /// TRUE when any bit of the field is set.
  [[gnu::always_inline]] constexpr BOOLEAN IsSet (ValueType Register) const { return (Register & Mask ()) != 0; }

  /// TRUE when every bit of the field is set.
  [[gnu::always_inline]] constexpr BOOLEAN IsFull (ValueType Register) const { return (Register & Mask ()) == Mask (); }
};

/// Which way the CPU may access a register.
enum class RegisterAccess : UINT8 {
  ReadOnly,
  WriteOnly,
  ReadWrite,
};

/// A register at Offset (in register units from its device's base) with its
/// direction. Device headers derive each register type from one of the three
/// aliases below and add its fields.
template <UINT8 OffsetValue, RegisterAccess AccessValue>
struct DeviceRegister {
  static constexpr UINT8          Offset = OffsetValue;
  static constexpr RegisterAccess Access = AccessValue;
};

template <UINT8 Offset>
using ReadOnlyRegister = DeviceRegister<Offset, RegisterAccess::ReadOnly>;
template <UINT8 Offset>
using WriteOnlyRegister = DeviceRegister<Offset, RegisterAccess::WriteOnly>;
template <UINT8 Offset>
using ReadWriteRegister = DeviceRegister<Offset, RegisterAccess::ReadWrite>;

/// What typed read and write accessors require of their register.
template <typename Register>
concept ReadableRegister =
  Register::Access == RegisterAccess::ReadOnly || Register::Access == RegisterAccess::ReadWrite;

template <typename Register>
concept WritableRegister =
  Register::Access == RegisterAccess::WriteOnly || Register::Access == RegisterAccess::ReadWrite;

static_assert (RegisterField<UINT8> { 6, 2 }.Mask () == 0xC0, "field mask");
static_assert (RegisterField<UINT32> { 0, 32 }.Mask () == 0xFFFFFFFFu, "full-width field");
static_assert (RegisterField<UINT8> { 1, 2 }.With (0xFF, 0) == 0xF9, "field replace");

#endif  // INDUSTRY_STANDARD_REGISTER_FIELD_H_
