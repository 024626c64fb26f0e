/*
 * Parses, formats and tests Fixed4 values by working on the raw count of ten-thousandths, so only
 * the double constructor goes through floating point. DeTexto builds the raw count digit by digit,
 * and Formatar rounds it to the requested number of places before printing it.
 */
#include "nfe/modelo/fixed4.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace zeb::nfe {

Fixed4::Fixed4(double v) {
  // llround rounds halves away from zero; the small nudge absorbs binary noise such as
  // 0.28499999999 for 0.285.
  double escalado = v * kEscala;
  bruto_ = std::llround(escalado + (escalado >= 0 ? 1e-7 : -1e-7));
}

std::optional<Fixed4> Fixed4::DeTexto(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\r' || t.front() == '\n'))
    t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n'))
    t.remove_suffix(1);
  if (t.empty()) return std::nullopt;
  bool negativo = false;
  size_t i = 0;
  if (t[0] == '-' || t[0] == '+') {
    negativo = t[0] == '-';
    i = 1;
  }
  // The largest whole part whose scaled value, with any fraction and rounding, fits.
  constexpr int64_t kLimite = (INT64_MAX - kEscala) / kEscala;
  int64_t inteiro = 0;
  int digitos = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++digitos) {
    inteiro = inteiro * 10 + (t[i] - '0');
    // Checked after each digit, so that inteiro * kEscala plus the fraction and the rounding unit
    // cannot overflow; a longer whole part gives nullopt.
    if (inteiro > kLimite) return std::nullopt;
  }
  int64_t fracao = 0;
  int casas = 0;
  bool arredondaCima = false;
  if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
    ++i;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++digitos) {
      if (casas < 4) {
        fracao = fracao * 10 + (t[i] - '0');
        ++casas;
      } else if (casas == 4) {
        // Only the fifth place decides rounding. Later digits must still be digits but are
        // ignored: "0.12345" gives 1235, while "0.123449" gives 1234.
        arredondaCima = t[i] >= '5';
        ++casas;
      }
    }
  }
  if (i != t.size() || digitos == 0) return std::nullopt;
  // Pads the fraction out to four places: "12,5" leaves fracao 5, which is scaled to 5000.
  for (int c = std::min(casas, 4); c < 4; ++c) fracao *= 10;
  int64_t b = inteiro * kEscala + fracao + (arredondaCima ? 1 : 0);
  // The sign is applied after the magnitude is rounded, so "-0.00005" becomes raw -1, away from
  // zero.
  return DeBruto(negativo ? -b : b);
}

std::string Fixed4::Formatar(int casas) const {
  char buf[48];
  return std::string(buf, Formatar(buf, casas));
}

size_t Fixed4::Formatar(char* buf, int casas) const {
  if (casas < 0) casas = 0;
  if (casas > 10) casas = 10;
  int64_t b = bruto_;
  bool negativo = b < 0;
  uint64_t a = negativo ? static_cast<uint64_t>(-b) : static_cast<uint64_t>(b);
  static constexpr uint64_t pot[] = {1, 10, 100, 1000, 10000};
  uint64_t inteiro, fracao;
  int casasFrac = casas < 4 ? casas : 4;
  if (casas < 4) {
    uint64_t div = pot[4 - casas];
    // Example: bruto 12345 with casas 2 uses div 100, so v = (12345 + 50) / 100 = 123, printed as
    // "1.23".
    uint64_t v = (a + div / 2) / div;  // half away from zero
    inteiro = v / pot[casas];
    fracao = v % pot[casas];
  } else {
    inteiro = a / kEscala;
    fracao = a % kEscala;
  }
  // Keeps raw -40 at casas 2 from printing "-0.00".
  if (inteiro == 0 && fracao == 0) negativo = false;
  char* p = buf;
  if (negativo) *p++ = '-';
  p = std::to_chars(p, buf + 30, inteiro).ptr;
  if (casas > 0) {
    *p++ = '.';
    // The digits are filled right to left so that leading zeros stay: fracao 5 at four places
    // prints "0005".
    for (int c = casasFrac - 1; c >= 0; --c) {
      p[c] = static_cast<char>('0' + fracao % 10);
      fracao /= 10;
    }
    p += casasFrac;
    for (int c = 4; c < casas; ++c) *p++ = '0';
  }
  return static_cast<size_t>(p - buf);
}

bool Fixed4::TemMaisCasasQue(int casas) const {
  if (casas >= 4) return false;
  static constexpr int64_t pot[] = {10000, 1000, 100, 10};
  // With casas 2 this tests bruto % 100: 12345 leaves 45, so true; 12300 leaves 0, so false. A
  // negative casas counts as 0.
  return bruto_ % pot[casas < 0 ? 0 : casas] != 0;
}

}  // namespace zeb::nfe
