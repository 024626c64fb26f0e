#pragma once
// Text helpers shared by every subsystem. Strings inside the program are UTF-8;
// files that Windows installations share with us are Windows-1252 ("ANSI").
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zeb {

std::string Utf8ParaAnsi(std::string_view utf8);   // unmappable characters become '?'
std::string AnsiParaUtf8(std::string_view ansi);

std::string Trim(std::string_view s);
std::string Maiusculas(std::string_view s);        // ASCII only
std::string Minusculas(std::string_view s);        // ASCII only
bool IguaisSemCaixa(std::string_view a, std::string_view b);
bool SoDigitos(std::string_view s);                // non-empty and 0-9 only
std::string ApenasDigitos(std::string_view s);     // the 0-9 of s, in order
bool Utf8Valido(std::string_view s);               // well-formed UTF-8 sequences only
// Length of the well-formed UTF-8 character at s[i]; 0 when none starts there.
size_t SequenciaUtf8(std::string_view s, size_t i);
// ERP text as UTF-8: well-formed characters kept, any other byte read as Windows-1252.
std::string TextoUtf8(std::string_view s);
size_t CaracteresUtf8(std::string_view s);         // characters of a UTF-8 text, not bytes

// Splits on CR LF, LF or CR. A trailing line break does not add an empty line.
std::vector<std::string> DividirLinhas(std::string_view s);
std::string SubstituirTodos(std::string s, std::string_view de, std::string_view para);
// One line: every run of CR, LF and tab, with the blanks around it, becomes one blank;
// blanks at the ends are trimmed.
std::string UmaLinha(std::string_view s);

// Decimals as data (XML, SQL, INI, DANFE): always "." and never the process locale, which
// the window's toolkit takes from the desktop (pt_BR would write "4,00").
std::string DecimalFixo(double v, int casas);          // exactly `casas` places: 4 → "4.00"
std::string DecimalCurto(double v);                    // up to 15 significant digits, as "%.15g"
// The same digits without an exponent: 5.55e-17 → "0.0000000000000000555", 1.5e20 →
// "150000000000000000000" (what a reader of plain decimals takes).
std::string DecimalSemExpoente(double v);

// The first `alvo` at or after `de` that is markup: occurrences inside CDATA sections and
// comments (text such as "</NFe>" an ERP wrote) are skipped. npos when none.
size_t ProcurarNaMarcacao(std::string_view t, std::string_view alvo, size_t de = 0);
// The whole text as a finite decimal with "." (an exponent is allowed; blanks around are
// ignored). nullopt for anything else, "12,50" included.
std::optional<double> LerDecimal(std::string_view texto);

std::string Base64Codificar(std::string_view dados);            // one line, "=" padding
std::string Base64Decodificar(std::string_view texto);          // skips characters outside the alphabet

// Why the system refused a file or folder, in Portuguese for the common cases (the
// library's English text otherwise), whatever the host's language.
std::string MotivoDoSistema(const std::error_code& ec);

}  // namespace zeb
