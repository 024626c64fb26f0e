/*
 * Turns values into SQL text: quoted strings, digit checks, date-time text and the complement
 * table name.
 */
#include "database/valores.hpp"

#include <cstdio>

#include "base/texto.hpp"

namespace zeb::bd {

// O'Neil becomes 'O''Neil'; the reserve counts the two outer quotes, and doubled quotes may grow
// it further.
std::string Q(std::string_view x) {
  std::string r;
  r.reserve(x.size() + 2);
  r += '\'';
  for (char c : x) {
    if (c == '\'') r += '\'';
    r += c;
  }
  r += '\'';
  return r;
}

bool ValorNumerico(std::string_view valor, bool comSinal) {
  // Only one leading sign is removed, so with comSinal "-12" passes and "--12" does not.
  if (comSinal && !valor.empty() && (valor[0] == '-' || valor[0] == '+')) valor.remove_prefix(1);
  return SoDigitos(valor);
}

std::string MensagemValorInvalido(std::string_view campo, std::string_view valor) {
  return "Valor inválido para " + std::string(campo) + ": " + Q(valor) + ". ";
}

std::string DataHoraTexto(const std::tm& t) {
  char buf[40];
  // snprintf truncates instead of overflowing if a tm field is unexpectedly wide.
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

std::tm Agora() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills the caller's tm, so concurrent callers share no static result.
  localtime_r(&t, &tm);
  return tm;
}

std::string TabelaComplemento(std::string_view tiponfe) {
  return tiponfe == "E" ? "complementonfentra" : "complementonfsaida";
}

}  // namespace zeb::bd
