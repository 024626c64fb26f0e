#pragma once
// Calendar date with time of day and no time zone, as the NF-e fields carry it.
// All zero means "not set".
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace zeb::nfe {

struct DataHora {
  int ano = 0, mes = 0, dia = 0;
  int hora = 0, minuto = 0, segundo = 0;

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

  // ISO date or date-time, with or without fraction, "Z" or offset (both dropped: the
  // value is the clock time written). A year 0000 or an unreadable text gives nullopt.
  static std::optional<DataHora> LerISO(std::string_view texto);

  // Local clock time of the computer.
  static DataHora Agora();

  friend constexpr bool operator==(const DataHora&, const DataHora&) = default;
  friend constexpr auto operator<=>(const DataHora&, const DataHora&) = default;
};

}  // namespace zeb::nfe
