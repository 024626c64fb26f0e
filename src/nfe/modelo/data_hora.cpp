#include "nfe/modelo/data_hora.hpp"

#include <cstdio>
#include <ctime>

namespace zeb::nfe {

std::string DataHora::DataISO() const {
  char b[32];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", ano, mes, dia);
  return b;
}

std::string DataHora::HoraISO() const {
  char b[32];
  std::snprintf(b, sizeof b, "%02d:%02d:%02d", hora, minuto, segundo);
  return b;
}

std::string DataHora::DataHoraISO() const { return DataISO() + "T" + HoraISO(); }

namespace {
bool Digitos(std::string_view t, size_t pos, size_t n, int& v) {
  if (pos + n > t.size()) return false;
  v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
  }
  return true;
}
}  // namespace

std::optional<DataHora> DataHora::LerISO(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r'))
    t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r'))
    t.remove_suffix(1);
  DataHora d;
  if (!Digitos(t, 0, 4, d.ano) || t.size() < 10 || t[4] != '-' || !Digitos(t, 5, 2, d.mes) || t[7] != '-' ||
      !Digitos(t, 8, 2, d.dia))
    return std::nullopt;
  if (d.ano == 0) return std::nullopt;
  if (d.mes < 1 || d.mes > 12 || d.dia < 1 || d.dia > 31) return std::nullopt;
  if (t.size() == 10) return d;
  if (t[10] != 'T' && t[10] != ' ') return std::nullopt;
  if (!Digitos(t, 11, 2, d.hora) || t.size() < 16 || t[13] != ':' || !Digitos(t, 14, 2, d.minuto))
    return std::nullopt;
  size_t p = 16;
  if (p < t.size() && t[p] == ':') {
    if (!Digitos(t, p + 1, 2, d.segundo)) return std::nullopt;
    p += 3;
  }
  if (p < t.size() && t[p] == '.') {
    ++p;
    while (p < t.size() && t[p] >= '0' && t[p] <= '9') ++p;
  }
  // offset or Z: dropped, the clock time stays as written
  if (p < t.size()) {
    if (t[p] == 'Z' && p + 1 == t.size()) return d;
    int hh, mm;
    if ((t[p] == '+' || t[p] == '-') && Digitos(t, p + 1, 2, hh) &&
        ((p + 3 == t.size()) || (t.size() == p + 6 && t[p + 3] == ':' && Digitos(t, p + 4, 2, mm)) ||
         (t.size() == p + 5 && Digitos(t, p + 3, 2, mm))))
      return d;
    return std::nullopt;
  }
  if (d.hora > 23 || d.minuto > 59 || d.segundo > 60) return std::nullopt;
  return d;
}

DataHora DataHora::Agora() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return DataHora(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace zeb::nfe
