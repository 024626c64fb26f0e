/*
 * Converts between UTF-8 and Windows-1252 through iconv, skipping iconv when every byte is ASCII;
 * Converter puts '?' in place of each bad or unmappable character. SequenciaUtf8 is the one UTF-8
 * check, used by Converter for UTF-8 input and by Utf8Valido and TextoUtf8. Decimals go through
 * to_chars and from_chars, so the process locale never applies. The rest are ASCII-only helpers,
 * line splitting, a markup search that steps over CDATA and comments, and Base64 through OpenSSL's
 * block calls.
 */
#include "base/texto.hpp"

#include <iconv.h>
#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <stdexcept>

namespace zeb {
namespace {

// Each call opens its own descriptor; output collects through a 4096-byte buffer that is appended
// after every iconv call.
std::string Converter(std::string_view entrada, const char* de, const char* para) {
  iconv_t cd = iconv_open(para, de);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv indisponível");
  std::string saida;
  saida.reserve(entrada.size() + 8);
  char* in = const_cast<char*>(entrada.data());
  size_t inLeft = entrada.size();
  char buf[4096];
  while (inLeft > 0) {
    char* out = buf;
    size_t outLeft = sizeof buf;
    size_t r = iconv(cd, &in, &inLeft, &out, &outLeft);
    saida.append(buf, out - buf);
    if (r == static_cast<size_t>(-1)) {
      // E2BIG only means the buffer filled: its bytes are already appended, so conversion goes on
      // from where iconv stopped.
      if (errno == E2BIG) continue;
      // Invalid or unmappable input: replace one input character and go on.
      saida.push_back('?');
      // A whole character that has no place in the target; an invalid byte alone.
      size_t pular = 1;
      // iconv leaves in at the failing character. From UTF-8, a well-formed character the target
      // lacks is skipped whole and a malformed byte is skipped alone; from Windows-1252 every
      // character is one byte.
      if (std::string_view(de) == "UTF-8") pular = std::max<size_t>(1, SequenciaUtf8(std::string_view(in, inLeft), 0));
      in += pular;
      inLeft -= pular;
    }
  }
  iconv_close(cd);
  return saida;
}

bool SoAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::string Utf8ParaAnsi(std::string_view utf8) {
  if (SoAscii(utf8)) return std::string(utf8);
  return Converter(utf8, "UTF-8", "WINDOWS-1252");
}

std::string AnsiParaUtf8(std::string_view ansi) {
  if (SoAscii(ansi)) return std::string(ansi);
  return Converter(ansi, "WINDOWS-1252", "UTF-8");
}

// Every byte up to 0x20, control characters included, counts as blank; bytes of 0x80 and up are
// kept, so UTF-8 characters are never cut.
std::string Trim(std::string_view s) {
  size_t i = 0, j = s.size();
  while (i < j && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  while (j > i && static_cast<unsigned char>(s[j - 1]) <= ' ') --j;
  return std::string(s.substr(i, j - i));
}

// Only a-z change, and bytes of UTF-8 characters never fall in that range.
std::string Maiusculas(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

std::string Minusculas(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

bool IguaisSemCaixa(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string ApenasDigitos(std::string_view s) {
  std::string r;
  for (char c : s)
    if (c >= '0' && c <= '9') r.push_back(c);
  return r;
}

size_t SequenciaUtf8(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  // i must be below s.size(), because b(0) reads s[i] unchecked.
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  // Overlong forms (C0, C1, E0 80-9F, F0 80-8F), surrogates (ED A0-BF) and code points
  // above U+10FFFF (F4 90-, F5-) are not UTF-8.
  const size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  // C3 A9 gives 2, but a C3 in the last byte gives 0 because the sequence would run past the end.
  if (len == 0 || i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k)
    if ((b(k) & 0xC0) != 0x80) return 0;
  // Second-byte ranges reject forms the lead byte alone allows: E0 9F 80 is overlong and gives 0,
  // while E0 A0 80 gives 3.
  if ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) >= 0xA0) || (c == 0xF0 && b(1) < 0x90) ||
      (c == 0xF4 && b(1) >= 0x90))
    return 0;
  return len;
}

bool Utf8Valido(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = SequenciaUtf8(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string TextoUtf8(std::string_view s) {
  // Text that is already valid comes back unchanged; only other input is rebuilt byte by byte.
  if (SoAscii(s) || Utf8Valido(s)) return std::string(s);
  std::string r;
  r.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size();) {
    const size_t n = SequenciaUtf8(s, i);
    // A byte that starts no well-formed character is read as one Windows-1252 character: a final
    // E9 leads a three-byte form that does not fit, so it becomes C3 A9.
    if (n == 0) {
      r += AnsiParaUtf8(s.substr(i, 1));
      ++i;
    } else {
      r.append(s.substr(i, n));
      i += n;
    }
  }
  return r;
}

size_t CaracteresUtf8(std::string_view s) {
  size_t n = 0;
  // Counts every byte not of the form 10xxxxxx, so C3 A9 counts once.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

bool SoDigitos(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::vector<std::string> DividirLinhas(std::string_view s) {
  std::vector<std::string> linhas;
  size_t inicio = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' || s[i] == '\n') {
      linhas.emplace_back(s.substr(inicio, i - inicio));
      // CR LF is one break: a CR LF b LF gives "a" and "b", while a LF LF b gives "a", an empty
      // line and "b".
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      inicio = i + 1;
    }
  }
  if (inicio < s.size()) linhas.emplace_back(s.substr(inicio));
  return linhas;
}

std::string UmaLinha(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  bool quebra = false;
  for (char c : s) {
    // Tab counts as a break too. The flag stays set until the next non-blank character, so a run
    // of breaks and blanks collapses.
    if (c == '\r' || c == '\n' || c == '\t') {
      quebra = true;
      continue;
    }
    if (quebra) {
      if (c == ' ') continue;  // the break and the blanks around it become one blank
      while (!r.empty() && r.back() == ' ') r.pop_back();
      if (!r.empty()) r += ' ';
      quebra = false;
    }
    r += c;
  }
  return Trim(r);
}

std::string DecimalFixo(double v, int casas) {
  char buf[400];  // DBL_MAX in fixed notation has 309 digits
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, casas);
  // When the digits and `casas` places do not fit in the buffer, to_chars reports an error and the
  // short form is returned instead.
  if (r.ec != std::errc()) return DecimalCurto(v);
  return std::string(buf, r.ptr);
}

std::string DecimalCurto(double v) {
  char buf[64];
  // Fifteen significant digits hide binary round-off: 0.1 + 0.2 prints as 0.3.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  return std::string(buf, r.ptr);
}

std::string DecimalSemExpoente(double v) {
  std::string g = DecimalCurto(v);
  const auto e = g.find('e');
  if (e == std::string::npos) return g;
  // The general form uses an exponent only below 1e-4 or from 1e15 up; stoi reads its sign, so
  // "1.5e+20" gives 20.
  const int expoente = std::stoi(g.substr(e + 1));
  const bool negativo = g[0] == '-';
  std::string digitos;  // the mantissa has one digit before its point
  for (size_t i = negativo ? 1 : 0; i < e; ++i)
    if (g[i] != '.') digitos += g[i];
  std::string r;
  // A negative exponent puts -exponent-1 zeros after the point, so 5.55e-17 gives sixteen zeros
  // then 555. A positive one pads the digits to exponent+1, so 1.5e+20 gives 15 and nineteen
  // zeros.
  if (expoente < 0)
    r = "0." + std::string(static_cast<size_t>(-expoente - 1), '0') + digitos;
  else if (static_cast<size_t>(expoente) + 1 >= digitos.size())
    r = digitos + std::string(static_cast<size_t>(expoente) + 1 - digitos.size(), '0');
  else
    r = digitos.substr(0, static_cast<size_t>(expoente) + 1) + "." + digitos.substr(static_cast<size_t>(expoente) + 1);
  return (negativo ? "-" : "") + r;
}

size_t ProcurarNaMarcacao(std::string_view t, std::string_view alvo, size_t de) {
  constexpr auto npos = std::string_view::npos;
  // Each search resumes where its last hit lies ahead: the text is read once.
  size_t a = t.find(alvo, de), c = t.find("<![CDATA[", de), m = t.find("<!--", de);
  for (;;) {
    if (a == npos) return npos;
    // The nearest section opener decides: when none lies before the target, the target is markup.
    const size_t s = std::min(c, m);
    if (s == npos || s > a) return a;
    const bool cdata = s == c;
    const size_t e = cdata ? t.find("]]>", s + 9) : t.find("-->", s + 4);
    if (e == npos) return npos;
    const size_t p = e + 3;
    // Only searches that landed inside the section are redone from its end. For a comment holding
    // </NFe> followed by a real </NFe>, the hit at 4 lies before 13, so the search resumes there
    // and returns 13.
    if (a < p) a = t.find(alvo, p);
    if (c < p) c = t.find("<![CDATA[", p);
    if (m < p) m = t.find("<!--", p);
  }
}

std::optional<double> LerDecimal(std::string_view texto) {
  std::string t = Trim(texto);
  std::string_view s = t;
  const bool mais = !s.empty() && s.front() == '+';  // from_chars takes no "+"
  if (mais) s.remove_prefix(1);
  // After "+" a sign is refused, because from_chars would accept the "-" of "+-1".
  if (s.empty() || (mais && s.front() == '-')) return std::nullopt;
  double d = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), d);
  // Every byte must be consumed, so "12,50" fails at the comma. inf and nan parse but are refused
  // as not finite.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::string SubstituirTodos(std::string s, std::string_view de, std::string_view para) {
  // An empty pattern would match at every position without end.
  if (de.empty()) return s;
  size_t pos = 0;
  while ((pos = s.find(de, pos)) != std::string::npos) {
    s.replace(pos, de.size(), para);
    pos += para.size();
  }
  return s;
}

std::string Base64Codificar(std::string_view dados) {
  // EVP_EncodeBlock writes four characters per three-byte group plus a NUL, hence the +1; resizing
  // to its count drops the NUL, so 4 bytes give 8 characters.
  std::string saida(4 * ((dados.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(saida.data()),
                          reinterpret_cast<const unsigned char*>(dados.data()),
                          static_cast<int>(dados.size()));
  saida.resize(n);
  return saida;
}

std::string Base64Decodificar(std::string_view texto) {
  std::string limpo;
  for (char c : texto)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
        c == '/' || c == '=')
      limpo.push_back(c);
  // Drop anything after the padding and complete a truncated last group.
  if (auto p = limpo.find('='); p != std::string::npos) limpo.resize(p);
  // A lone leftover character holds fewer than eight bits and is dropped; six characters get two
  // '='.
  size_t resto = limpo.size() % 4;
  if (resto == 1) limpo.pop_back(), resto = 0;
  size_t pad = resto ? 4 - resto : 0;
  limpo.append(pad, '=');
  if (limpo.empty()) return {};
  std::string saida(limpo.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(saida.data()),
                          reinterpret_cast<const unsigned char*>(limpo.data()),
                          static_cast<int>(limpo.size()));
  if (n < 0) return {};
  // EVP_DecodeBlock counts padding as zero bytes, three per group, so those six characters report
  // 6 and removing pad leaves 4.
  saida.resize(static_cast<size_t>(n) - pad);
  return saida;
}

std::string MotivoDoSistema(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    switch (ec.value()) {
      case ENOENT: return "arquivo ou pasta não encontrado";
      case ENOTDIR: return "parte do caminho não é uma pasta";
      case EISDIR: return "é uma pasta";
      case EEXIST: return "já existe um arquivo com esse nome";
      case EACCES:
      case EPERM: return "permissão negada";
      case ENOSPC: return "disco cheio";
      case EROFS: return "sistema de arquivos somente leitura";
      case ENAMETOOLONG: return "nome longo demais";
      case EMFILE:
      case ENFILE: return "arquivos abertos demais";
      default: break;
    }
  }
  // Any other code, or one from another category, gets the library's own message.
  return ec.message();
}

}  // namespace zeb
