#pragma once
// How values enter the ERP's SQL: quoted texts, checked numbers, date-times.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace zeb::bd {

// A date-time given by a caller; empty means "no date" (the column is left out).
using DataHora = std::optional<std::tm>;

// Q(x): x in single quotes, every embedded quote doubled.
std::string Q(std::string_view x);

// Values written into statements without quotes come from the ERP or from SEFAZ
// answers. Only what such a value can be is let through: digits, with an optional
// leading sign when `comSinal`. Anything else would be SQL, not a value.
bool ValorNumerico(std::string_view valor, bool comSinal = false);

// The error message an operation reports when an unquoted value is refused.
std::string MensagemValorInvalido(std::string_view campo, std::string_view valor);

// "dd/mm/yyyy hh:nn:ss", the text form bound where the statement converts with to_date.
std::string DataHoraTexto(const std::tm& t);

// The current local time.
std::tm Agora();

// "complementonfentra" for "E", "complementonfsaida" otherwise (also when empty).
std::string TabelaComplemento(std::string_view tiponfe);

}  // namespace zeb::bd
