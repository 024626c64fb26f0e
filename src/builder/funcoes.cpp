/*
 * Computes the NF-e values that are derived rather than read: the key's numeric code from the
 * invoice number, a state's numeric code from its abbreviation, and a municipality's code found by
 * name in a per-state text file. GravarArquivosMunicipios writes those files from a tab-separated
 * list, and BuscarMunicipioIBGE reads them. Both build the file name through CodigoUF. Names are
 * compared after SemAcentoMaiusculo, which decodes UTF-8 with Proximo and folds Latin-1 letters
 * through BaseLatina.
 */
#include "builder/funcoes.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "base/pastas.hpp"
#include "base/texto.hpp"

namespace zeb::builder {

// The digits of nNF are repeated ten times. Each of nine rounds takes a weighted sum of the first
// nine characters, with weights 2 to 10, and prepends sum % 11, which may be two characters. For
// nNF = 1 the first round sums 54, and 54 % 11 = 10, so s becomes "101111111111". The first eight
// characters give the result. A '-' counts as digit 0.
int CalcularCodigoNumerico(long long nNF) {
  const std::string n = std::to_string(nNF);
  std::string s;
  for (int i = 0; i < 10; ++i) s += n;
  for (int rodada = 0; rodada < 9; ++rodada) {
    long long soma = 0;
    for (int i = 1; i <= 9 && i <= static_cast<int>(s.size()); ++i) {
      char c = s[i - 1];
      int d = (c >= '0' && c <= '9') ? c - '0' : 0;
      soma += static_cast<long long>(d) * (i + 1);
    }
    s = std::to_string(soma % 11) + s;
  }
  return std::stoi(s.substr(0, 8));
}

// siglas and codigos share one layout, so the offset of ".XX." in siglas is the offset of its code
// in codigos. For example "AC" at 0 gives codigos.substr(1, 2) = "12". Matching is exact, so "sp"
// or " SP" gives 0.
int CodigoUF(std::string_view uf) {
  static const std::string siglas = ".AC.AL.AP.AM.BA.CE.DF.ES.GO.MA.MT.MS.MG.PA.PB.PR.PE.PI.RJ.RN.RS.RO.RR.SC.SP.SE.TO.";
  static const std::string codigos = ".12.27.16.13.29.23.53.32.52.21.51.50.31.15.25.41.26.22.33.24.43.11.14.42.35.28.17.";
  if (uf.empty()) return 0;
  auto pos = siglas.find("." + std::string(uf) + ".");
  if (pos == std::string::npos) return 0;
  std::string c = codigos.substr(pos + 1, 2);
  if (c.size() != 2 || !SoDigitos(c)) return 0;
  return std::stoi(c);
}

std::string ArquivoMunicipios(const std::string& pastaBase, std::string_view uf) {
  return (std::filesystem::path(PastaDeDados(pastaBase, "MunIBGE")) / ("MunIBGE-UF" + std::to_string(CodigoUF(uf)) + ".txt"))
      .string();
}

namespace {

// Decodes one UTF-8 sequence at s[i]; advances i.
char32_t Proximo(std::string_view s, size_t& i) {
  unsigned char c = s[i];
  if (c < 0x80) return s[i++];
  // The lead byte's high bits give one to three continuation bytes. Any other lead byte yields
  // U+FFFD and consumes only itself. Continuation bytes are not checked, and a sequence cut off by
  // the end of s keeps the bits gathered so far.
  int n = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 0;
  char32_t cp = n == 1 ? c & 0x1F : n == 2 ? c & 0x0F : n == 3 ? c & 0x07 : 0xFFFD;
  ++i;
  for (int k = 0; k < n && i < s.size(); ++k, ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return cp;
}

// Base letter of a Latin-1 accented letter, 0 when it has none.
char BaseLatina(char32_t cp) {
  static const char* tabela =
      // U+00C0 .. U+00FF
      "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
  // Code points outside U+00C0..U+00FF, and entries marked 'x', '/', 'T', 't' or 's', give 0,
  // which callers treat as no base letter.
  if (cp >= 0xC0 && cp <= 0xFF) {
    char b = tabela[cp - 0xC0];
    if (b == 'x' || b == '/' || b == 'T' || b == 't' || b == 's') return 0;
    return b;
  }
  return 0;
}

}  // namespace

// Each code point becomes exactly one byte, so the result is never longer than the input.
std::string SemAcentoMaiusculo(std::string_view texto) {
  std::string r;
  r.reserve(texto.size());
  size_t i = 0;
  while (i < texto.size()) {
    char32_t cp = Proximo(texto, i);
    if (cp == 8 || cp == 10 || cp == 13) {
      r += static_cast<char>(cp);
    } else if (cp >= 32 && cp < 127) {
      r += static_cast<char>(cp >= 'a' && cp <= 'z' ? cp - 32 : cp);
    } else if (char b = BaseLatina(cp)) {
      r += static_cast<char>(b >= 'a' && b <= 'z' ? b - 32 : b);
    } else {
      r += ' ';
    }
  }
  return r;
}

// An exact match compares the trimmed text from position 8 on (after the code and its separator)
// with the name. An empty name is found in every line, so it returns the first line's code. A code
// stoi cannot read gives 0.
int BuscarMunicipioIBGE(const std::string& pastaBase, std::string_view nome, std::string_view uf) {
  std::ifstream in(ArquivoMunicipios(pastaBase, uf), std::ios::binary);
  if (!in) return 0;
  const std::string procurado = SemAcentoMaiusculo(nome);
  auto codigo = [](const std::string& linha) {
    try {
      return std::stoi(Trim(linha.substr(0, 7)));
    } catch (const std::exception&) {
      return 0;
    }
  };
  // The municipality of that very name; failing one, the first whose line holds the name
  // ("Itu" is part of "Boituva", listed before it).
  std::string linha;
  std::optional<int> primeiro;
  while (std::getline(in, linha)) {
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    // Lines that are not valid UTF-8 are converted first, so both encodings fold to the same text
    // as the searched name.
    const std::string texto = SemAcentoMaiusculo(Utf8Valido(linha) ? linha : AnsiParaUtf8(linha));
    if (texto.find(procurado) == std::string::npos) continue;
    if (texto.size() > 8 && Trim(texto.substr(8)) == Trim(procurado)) return codigo(linha);
    if (!primeiro) primeiro = codigo(linha);
  }
  return primeiro.value_or(0);
}

std::string NormalizarTexto(std::string_view texto) {
  // de and para line up by position. Unmatched code points, invalid bytes included, are copied as
  // their original bytes.
  static const std::u32string de = U"ÁÀÃÄÂÉÈËÊÍÌÏÎÓÒÕÖÔÚÙÜÛÇáàãäâéèëêíìïîóòõöôúùüûç/";
  static const std::string para = "AAAAAEEEEIIIIOOOOOUUUUCaaaaaeeeeiiiiooooouuuuc_";
  std::string r;
  r.reserve(texto.size());
  size_t i = 0;
  while (i < texto.size()) {
    size_t inicio = i;
    char32_t cp = Proximo(texto, i);
    auto pos = de.find(cp);
    if (pos != std::u32string::npos)
      r += para[pos];
    else if (cp == U',')
      r += ' ';
    else
      r.append(texto.substr(inicio, i - inicio));
  }
  return SubstituirTodos(std::move(r), "  ", " ");
}

// Every line is checked before the folder is touched, so a bad line throws before anything is
// written. Files come out in ascending state-code order. Only states present get a file, and other
// states' files stay as they are.
int GravarArquivosMunicipios(const std::string& arquivoTsv, const std::string& pasta) {
  std::ifstream in(arquivoTsv, std::ios::binary);
  if (!in) throw std::runtime_error("Arquivo não encontrado: " + arquivoTsv);
  std::map<int, std::string> conteudo;
  std::string linha;
  int n = 0, numero = 0;
  while (std::getline(in, linha)) {
    ++numero;
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    if (Trim(linha).empty()) continue;
    std::vector<std::string> campos;
    std::stringstream ss(linha);
    std::string c;
    while (std::getline(ss, c, '\t')) campos.push_back(Trim(c));
    // Only the first line may be a header, recognised by a first field that is not all digits.
    if (numero == 1 && !campos.empty() && !SoDigitos(campos[0])) continue;  // header
    if (campos.size() < 3 || campos[0].size() != 7 || !SoDigitos(campos[0]) || campos[1].empty())
      throw std::runtime_error("Linha " + std::to_string(numero) + " inválida em " + arquivoTsv);
    int uf = CodigoUF(campos[2]);
    if (uf == 0)
      throw std::runtime_error("UF desconhecida na linha " + std::to_string(numero) + ": " + campos[2]);
    conteudo[uf] += campos[0] + " " + Utf8ParaAnsi(campos[1]) + "\r\n";
    ++n;
  }
  std::error_code ec;
  if (std::filesystem::exists(pasta, ec) && !std::filesystem::is_directory(pasta, ec))
    ec = std::make_error_code(std::errc::file_exists);
  else
    std::filesystem::create_directories(pasta, ec);
  if (ec) throw std::runtime_error("Não foi possível criar a pasta " + pasta + ": " + MotivoDoSistema(ec));
  for (const auto& [uf, texto] : conteudo) {
    auto arq = std::filesystem::path(pasta) / ("MunIBGE-UF" + std::to_string(uf) + ".txt");
    std::ofstream out(arq, std::ios::binary | std::ios::trunc);
    out << texto;
    // The stream is checked after writing, so a failed open or write throws with the file's name.
    if (!out) throw std::runtime_error("Não foi possível gravar " + arq.string());
  }
  return n;
}

}  // namespace zeb::builder
