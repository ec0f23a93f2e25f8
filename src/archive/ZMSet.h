// A small set of enumeration members (up to 32), stored as bits 1 << ordinal.
#pragma once

#include <cstdint>
#include <initializer_list>

template <typename E>
class TZMSet {
 public:
  constexpr TZMSet() = default;
  constexpr TZMSet(std::initializer_list<E> members) {
    for (E m : members) FBits |= Bit(m);
  }
  static constexpr TZMSet FromBits(uint32_t bits) {
    TZMSet s;
    s.FBits = bits;
    return s;
  }
  constexpr uint32_t Bits() const { return FBits; }
  constexpr bool Has(E m) const { return (FBits & Bit(m)) != 0; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr TZMSet& Include(E m) {
    FBits |= Bit(m);
    return *this;
  }
  constexpr TZMSet& Exclude(E m) {
    FBits &= ~Bit(m);
    return *this;
  }
  constexpr TZMSet operator+(TZMSet o) const { return FromBits(FBits | o.FBits); }
  constexpr TZMSet operator-(TZMSet o) const { return FromBits(FBits & ~o.FBits); }
  constexpr TZMSet operator*(TZMSet o) const { return FromBits(FBits & o.FBits); }
  constexpr bool operator==(const TZMSet&) const = default;

 private:
  static constexpr uint32_t Bit(E m) { return uint32_t(1) << unsigned(m); }
  uint32_t FBits = 0;
};
