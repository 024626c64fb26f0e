#pragma once
// Calendar date with time of day, as the NF-e fields carry it. All zero means "not set".
// The value is the clock time; a date-time read from a file also keeps the UTC offset it
// was written with, so writing it back gives the same moment (equality and order look at
// the clock time only).
#include <compare>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace zeb::nfe {

struct DataHora {
  int ano = 0, mes = 0, dia = 0;
  int hora = 0, minuto = 0, segundo = 0;
  bool temFuso = false;  // the offset below was read with the value
  int fusoMinutos = 0;   // UTC offset in minutes (-180 for -03:00)

  constexpr DataHora() = default;
  constexpr DataHora(int a, int m, int d, int h = 0, int mi = 0, int s = 0)
      : ano(a), mes(m), dia(d), hora(h), minuto(mi), segundo(s) {}

  constexpr bool Vazia() const { return ano == 0 && mes == 0 && dia == 0 && hora == 0 && minuto == 0 && segundo == 0; }
  constexpr bool TemData() const { return ano != 0; }
  constexpr bool TemHora() const { return hora != 0 || minuto != 0 || segundo != 0; }

  // "YYYY-MM-DD", "YYYY-MM-DDThh:mm:ss" (also with a blank instead of T)
  std::string DataISO() const;
  std::string DataHoraISO() const;
  std::string HoraISO() const;  // "hh:mm:ss"
  // "-03:00" of an offset in minutes.
  static std::string TextoFuso(int minutos);

  // ISO date or date-time, with or without fraction, "Z" or offset (the value is the clock
  // time written; the offset is kept beside it, "Z" as +00:00). A year 0000 or an
  // unreadable text gives nullopt.
  static std::optional<DataHora> LerISO(std::string_view texto);

  // Local clock time of the computer.
  static DataHora Agora();

  friend constexpr bool operator==(const DataHora& a, const DataHora& b) { return a.Relogio() == b.Relogio(); }
  friend constexpr auto operator<=>(const DataHora& a, const DataHora& b) { return a.Relogio() <=> b.Relogio(); }

 private:
  constexpr long long Relogio() const {
    return ((((ano * 100LL + mes) * 100 + dia) * 100 + hora) * 100 + minuto) * 100 + segundo;
  }
};

// The clock time as a broken-down local time, summer time left for the zone's rules to decide.
std::tm ParaTm(const DataHora& d);

// UTC offset in minutes of the computer's time zone in force at the local clock time
// `quando` (now when it has no date): a document dated in summer time keeps the summer
// offset whenever it is written.
int FusoDoSistema(const DataHora& quando);

// Name of the computer's time zone ("America/Sao_Paulo"), from TZ or the system's
// setting; empty when it cannot be told.
std::string ZonaDoSistema();
// The zone is one of Brazil's: a Brazilian name (or no name) and an offset from -05:00 to
// -02:00 in force now.
bool ZonaBrasileira(const std::string& zona);

}  // namespace zeb::nfe
