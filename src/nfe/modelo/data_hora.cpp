/*
 * Formats DataHora values as ISO text, parses ISO text back into them, and inspects the computer's
 * time zone. LerISO reads fields at fixed positions through Digitos and keeps any offset beside
 * the clock time without converting it. FusoDoSistema takes the offset from mktime or localtime_r
 * through tm_gmtoff. ZonaDoSistema tries TZ, then the /etc/localtime link, then /etc/timezone.
 * ZonaBrasileira checks the zone name and then FusoDoSistema's current offset.
 */
#include "nfe/modelo/data_hora.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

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

std::string DataHora::TextoFuso(int minutos) {
  char b[16];
  // The sign is printed apart from the absolute value: -180 gives "-03:00" and 330 gives "+05:30".
  const int a = minutos < 0 ? -minutos : minutos;
  std::snprintf(b, sizeof b, "%c%02d:%02d", minutos < 0 ? '-' : '+', a / 60, a % 60);
  return b;
}

namespace {
// This fails when the n characters run past the end or any of them is not a digit. On failure, v
// may hold a partial value.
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
  // Digitos at position 0 proves the size is at least 4, and the size check against 10 comes
  // before t[4] and t[7] are indexed.
  if (!Digitos(t, 0, 4, d.ano) || t.size() < 10 || t[4] != '-' || !Digitos(t, 5, 2, d.mes) || t[7] != '-' ||
      !Digitos(t, 8, 2, d.dia))
    return std::nullopt;
  if (d.ano == 0) return std::nullopt;
  if (d.mes < 1 || d.mes > 12 || d.dia < 1 || d.dia > 31) return std::nullopt;
  // A date alone returns with the time fields at zero.
  if (t.size() == 10) return d;
  if (t[10] != 'T' && t[10] != ' ') return std::nullopt;
  // The size is checked against 16 before t[13] is read. Seconds are optional: "2024-05-01T10:30"
  // leaves segundo at 0.
  if (!Digitos(t, 11, 2, d.hora) || t.size() < 16 || t[13] != ':' || !Digitos(t, 14, 2, d.minuto))
    return std::nullopt;
  size_t p = 16;
  if (p < t.size() && t[p] == ':') {
    if (!Digitos(t, p + 1, 2, d.segundo)) return std::nullopt;
    p += 3;
  }
  // A fraction of any length is skipped and dropped.
  if (p < t.size() && t[p] == '.') {
    ++p;
    while (p < t.size() && t[p] >= '0' && t[p] <= '9') ++p;
  }
  // A second of 60 is allowed.
  if (d.hora > 23 || d.minuto > 59 || d.segundo > 60) return std::nullopt;
  // offset or Z: kept beside the clock time, which stays as written
  if (p < t.size()) {
    // "Z" is accepted only as the last character. It gives temFuso with fusoMinutos 0.
    if (t[p] == 'Z' && p + 1 == t.size()) {
      d.temFuso = true;
      return d;
    }
    int hh = 0, mm = 0;
    // The accepted forms are "+hh", "+hh:mm" and "+hhmm". For example, "-03:00" gives -(3·60 + 0)
    // = -180.
    if ((t[p] == '+' || t[p] == '-') && Digitos(t, p + 1, 2, hh) &&
        ((p + 3 == t.size()) || (t.size() == p + 6 && t[p + 3] == ':' && Digitos(t, p + 4, 2, mm)) ||
         (t.size() == p + 5 && Digitos(t, p + 3, 2, mm))) &&
        hh <= 14 && mm <= 59) {
      d.temFuso = true;
      d.fusoMinutos = (t[p] == '-' ? -1 : 1) * (hh * 60 + mm);
      return d;
    }
    // Any other trailing text makes the whole value unreadable.
    return std::nullopt;
  }
  return d;
}

DataHora DataHora::Agora() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return DataHora(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::tm ParaTm(const DataHora& d) {
  std::tm tm{};
  tm.tm_year = d.ano - 1900;
  tm.tm_mon = d.mes - 1;
  tm.tm_mday = d.dia;
  tm.tm_hour = d.hora;
  tm.tm_min = d.minuto;
  tm.tm_sec = d.segundo;
  // A tm_isdst of -1 lets mktime decide from the zone's rules whether summer time applies at that
  // clock time.
  tm.tm_isdst = -1;
  return tm;
}

int FusoDoSistema(const DataHora& quando) {
  std::tm tm{};
  if (quando.TemData()) {
    tm = ParaTm(quando);
    // mktime fills tm_gmtoff for the given date. If it fails, the offset is taken as 0.
    if (mktime(&tm) == static_cast<std::time_t>(-1)) return 0;
  } else {
    std::time_t t = std::time(nullptr);
    localtime_r(&t, &tm);
  }
  // tm_gmtoff is in seconds east of UTC, so -10800 becomes -180.
  return static_cast<int>(tm.tm_gmtoff / 60);
}

std::string ZonaDoSistema() {
  auto limpar = [](std::string z) {
    // TZ may be written as ":America/Sao_Paulo".
    if (!z.empty() && z.front() == ':') z.erase(0, 1);
    // Everything up to and including each known prefix is cut, so
    // "/usr/share/zoneinfo/posix/America/Sao_Paulo" becomes "America/Sao_Paulo".
    for (const char* p : {"/usr/share/zoneinfo/", "/usr/lib/zoneinfo/", "posix/", "right/"}) {
      size_t i = z.find(p);
      if (i != std::string::npos) z.erase(0, i + std::string(p).size());
    }
    while (!z.empty() && (z.back() == '\n' || z.back() == ' ')) z.pop_back();
    return z;
  };
  if (const char* tz = std::getenv("TZ"); tz && *tz) return limpar(tz);
  std::error_code ec;
  // If /etc/localtime is a regular file rather than a link, ec is set and the search falls through
  // to /etc/timezone.
  auto alvo = std::filesystem::read_symlink("/etc/localtime", ec);
  if (!ec) return limpar(alvo.string());
  std::ifstream f("/etc/timezone");
  std::string z;
  if (f && std::getline(f, z)) return limpar(z);
  return "";
}

bool ZonaBrasileira(const std::string& zona) {
  static const char* brasil[] = {"America/Noronha",   "America/Belem",     "America/Fortaleza", "America/Recife",
                                 "America/Araguaina", "America/Maceio",    "America/Bahia",     "America/Sao_Paulo",
                                 "America/Campo_Grande", "America/Cuiaba", "America/Santarem",  "America/Porto_Velho",
                                 "America/Boa_Vista", "America/Manaus",    "America/Eirunepe",  "America/Rio_Branco"};
  // rfind from position 0 works as a prefix test.
  bool nome = zona.rfind("Brazil/", 0) == 0;
  for (const char* z : brasil) nome = nome || zona == z;
  // a POSIX rule ("BRT3") or no name at all: only the offset can tell
  if (!nome && (zona.find('/') != std::string::npos || zona == "UTC" || zona == "GMT")) return false;
  // a Brazilian name whose rules are not installed leaves the clock in UTC
  const int f = FusoDoSistema(DataHora());
  // -300 to -120 minutes is -05:00 to -02:00. So -180 passes, while 0, the result of rules that
  // are not installed, fails.
  return f >= -300 && f <= -120;
}

}  // namespace zeb::nfe
