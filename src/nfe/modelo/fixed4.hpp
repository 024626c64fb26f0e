#pragma once
// Fixed-point amount with four decimal places (ten-thousandths in a 64-bit integer):
// amounts, bases, rates and quantities of the classic tax groups add up exactly.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zeb::nfe {

class Fixed4 {
 public:
  static constexpr int64_t kEscala = 10000;

  constexpr Fixed4() = default;
  constexpr Fixed4(int v) : bruto_(static_cast<int64_t>(v) * kEscala) {}
  constexpr Fixed4(int64_t v) : bruto_(v * kEscala) {}
  // Rounded to the nearest ten-thousandth, halves away from zero.
  Fixed4(double v);

  static constexpr Fixed4 DeBruto(int64_t b) {
    Fixed4 f;
    f.bruto_ = b;
    return f;
  }
  // Exact reading of "1234.5", "-0.0001", "12,50" (comma accepted), digits beyond the
  // fourth place rounded half away from zero. nullopt when the text is not a number.
  static std::optional<Fixed4> DeTexto(std::string_view texto);

  constexpr int64_t Bruto() const { return bruto_; }
  double ToDouble() const { return static_cast<double>(bruto_) / kEscala; }
  constexpr bool Zero() const { return bruto_ == 0; }

  // Fixed notation with exactly `casas` places and "." (casas 0..10), rounding half away
  // from zero when casas < 4.
  std::string Formatar(int casas) const;
  // The same into `destino` (at least 48 bytes); returns the length written.
  size_t Formatar(char* destino, int casas) const;
  // True when digits beyond `casas` places are not zero (casas < 4).
  bool TemMaisCasasQue(int casas) const;

  constexpr Fixed4 operator-() const { return DeBruto(-bruto_); }
  constexpr Fixed4& operator+=(Fixed4 o) { bruto_ += o.bruto_; return *this; }
  constexpr Fixed4& operator-=(Fixed4 o) { bruto_ -= o.bruto_; return *this; }
  friend constexpr Fixed4 operator+(Fixed4 a, Fixed4 b) { return a += b; }
  friend constexpr Fixed4 operator-(Fixed4 a, Fixed4 b) { return a -= b; }
  friend constexpr bool operator==(Fixed4 a, Fixed4 b) = default;
  friend constexpr auto operator<=>(Fixed4 a, Fixed4 b) = default;

 private:
  int64_t bruto_ = 0;
};

}  // namespace zeb::nfe
