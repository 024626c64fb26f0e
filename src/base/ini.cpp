/*
 * Loads an INI file into memory as UTF-8 lines, detecting the file's encoding, and serves lookups
 * and edits on those lines. Procurar is the one lookup behind both reads and writes: it compares
 * names without case and uses only the first section with a given name. Writes change just the
 * line list, and nothing reaches disk until Salvar. Salvar converts the lines back to the encoding
 * the file was read in, writes a temporary file and renames it over the original.
 */
#include "base/ini.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/texto.hpp"

namespace zeb {
namespace {

// "[name]" → name, or empty optional-like flag.
bool NomeSecao(const std::string& linha, std::string* nome) {
  // The name is the trimmed text between '[' and the first ']', so "[ Ciclo ] x" gives "Ciclo".
  std::string t = Trim(linha);
  if (t.size() < 2 || t.front() != '[') return false;
  auto fim = t.find(']');
  if (fim == std::string::npos) return false;
  *nome = Trim(std::string_view(t).substr(1, fim - 1));
  return true;
}

bool ChaveDaLinha(const std::string& linha, std::string* chave, std::string* valor) {
  std::string t = Trim(linha);
  // Lines starting with ';' are comments. The '=' is searched in the untrimmed line, but both key
  // and value are trimmed.
  if (t.empty() || t[0] == ';') return false;
  auto eq = linha.find('=');
  if (eq == std::string::npos) return false;
  *chave = Trim(std::string_view(linha).substr(0, eq));
  if (valor) *valor = Trim(std::string_view(linha).substr(eq + 1));
  return true;
}

}  // namespace

ArquivoIni::ArquivoIni(std::string caminho) : caminho_(std::move(caminho)) {
  std::ifstream in(caminho_, std::ios::binary);
  // A missing or unreadable file leaves existe_ false and no lines; Salvar will then create it.
  if (!in) return;
  existe_ = true;
  std::stringstream ss;
  ss << in.rdbuf();
  std::string texto = ss.str();
  // A file saved by an editor as UTF-8 with a byte-order mark: read as UTF-8, without the
  // mark, which would otherwise hide the first section's name (and its settings). Without
  // the mark, a text that is well-formed UTF-8 and not plain ASCII was written as UTF-8 (nano,
  // vim); Windows-1252 accents almost never form valid sequences.
  auto soAscii = [](std::string_view t) {
    for (unsigned char c : t)
      if (c >= 0x80) return false;
    return true;
  };
  // Pure ASCII falls to the ANSI branch, which is harmless because ASCII bytes are the same in
  // Windows-1252.
  if (texto.rfind("\xEF\xBB\xBF", 0) == 0) {
    codificacao_ = Codificacao::Utf8ComMarca;
    linhas_ = DividirLinhas(TextoUtf8(std::string_view(texto).substr(3)));
  } else if (!soAscii(texto) && Utf8Valido(texto)) {
    codificacao_ = Codificacao::Utf8;
    linhas_ = DividirLinhas(texto);
  } else {
    linhas_ = DividirLinhas(AnsiParaUtf8(texto));
  }
}

int ArquivoIni::Procurar(const std::string& secao, const std::string& chave, int* secaoFim) const {
  bool dentro = false, achouSecao = false;
  int fim = -1;
  for (size_t i = 0; i < linhas_.size(); ++i) {
    std::string nome;
    if (NomeSecao(linhas_[i], &nome)) {
      if (dentro) break;  // the first section of that name is the one read and written
      dentro = IguaisSemCaixa(nome, secao);
      // fim is one past the section's last non-blank line. For a header at 3, keys at 4 and 5 and
      // a blank at 6, fim is 6, so a new key lands before the blank that separates the next
      // section.
      if (dentro) achouSecao = true, fim = static_cast<int>(i) + 1;
      continue;
    }
    if (!dentro) continue;
    if (!Trim(linhas_[i]).empty()) fim = static_cast<int>(i) + 1;
    std::string k;
    if (ChaveDaLinha(linhas_[i], &k, nullptr) && IguaisSemCaixa(k, chave)) {
      if (secaoFim) *secaoFim = fim;
      return static_cast<int>(i);
    }
  }
  // -1 tells GravarTexto that the section does not exist yet.
  if (secaoFim) *secaoFim = achouSecao ? fim : -1;
  return -1;
}

bool ArquivoIni::TemChave(const std::string& secao, const std::string& chave) const {
  return Procurar(secao, chave, nullptr) >= 0;
}

std::string ArquivoIni::LerTexto(const std::string& secao, const std::string& chave,
                                 const std::string& padrao) const {
  int i = Procurar(secao, chave, nullptr);
  if (i < 0) return padrao;
  std::string k, v;
  ChaveDaLinha(linhas_[i], &k, &v);
  // The profile functions drop one pair of surrounding quotes.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return v;
}

int ArquivoIni::LerInteiro(const std::string& secao, const std::string& chave, int padrao) const {
  std::string v = LerTexto(secao, chave, "");
  if (v.empty()) return padrao;
  // Only an optional sign followed by digits is accepted; anything else, such as "12abc", gives
  // padrao. The catch covers values that overflow int.
  size_t i = (v[0] == '-' || v[0] == '+') ? 1 : 0;
  if (!SoDigitos(std::string_view(v).substr(i))) return padrao;
  try {
    return std::stoi(v);
  } catch (...) {
    return padrao;
  }
}

bool ArquivoIni::LerBooleano(const std::string& secao, const std::string& chave, bool padrao) const {
  // Any nonzero integer reads as true. Text such as "true" is not a number and gives the default.
  return LerInteiro(secao, chave, padrao ? 1 : 0) != 0;
}

void ArquivoIni::GravarTexto(const std::string& secao, const std::string& chave, const std::string& valor) {
  int secaoFim = -1;
  int i = Procurar(secao, chave, &secaoFim);
  // An existing line is replaced whole, keeping the section but taking the key's spelling as
  // passed.
  std::string linha = chave + "=" + valor;
  if (i >= 0) {
    linhas_[i] = linha;
  } else if (secaoFim >= 0) {
    linhas_.insert(linhas_.begin() + secaoFim, linha);
  } else {
    // A missing section is appended at the end, preceded by a blank line unless the last line is
    // already blank.
    if (!linhas_.empty() && !Trim(linhas_.back()).empty()) linhas_.push_back("");
    linhas_.push_back("[" + secao + "]");
    linhas_.push_back(linha);
  }
}

void ArquivoIni::GravarInteiro(const std::string& secao, const std::string& chave, int valor) {
  GravarTexto(secao, chave, std::to_string(valor));
}

void ArquivoIni::GravarBooleano(const std::string& secao, const std::string& chave, bool valor) {
  GravarTexto(secao, chave, valor ? "1" : "0");
}

void ArquivoIni::Salvar() const {
  std::string conteudo = codificacao_ == Codificacao::Utf8ComMarca ? "\xEF\xBB\xBF" : "";
  // Every line ends in CRLF, whatever endings the file had.
  for (const auto& l : linhas_) conteudo += (codificacao_ == Codificacao::Ansi ? Utf8ParaAnsi(l) : l) + "\r\n";
  // Write beside the file and rename, so a crash never leaves half a configuration.
  std::string tmp = caminho_ + ".tmp";
  // fchmod also applies 0600 when the temporary file already existed, where the open mode would be
  // ignored.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("Não foi possível gravar " + caminho_ + ": " + std::strerror(errno));
  ::fchmod(fd, 0600);
  const char* p = conteudo.data();
  size_t resta = conteudo.size();
  // write may accept only part of the buffer, so the loop continues from where it stopped and
  // retries on EINTR.
  while (resta > 0) {
    ssize_t n = ::write(fd, p, resta);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      throw std::runtime_error("Não foi possível gravar " + caminho_ + ": " + std::strerror(e));
    }
    p += n;
    resta -= static_cast<size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  // The data is synced before the rename, so the name points only at complete content.
  if (::rename(tmp.c_str(), caminho_.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    throw std::runtime_error("Não foi possível gravar " + caminho_ + ": " + std::strerror(e));
  }
}

}  // namespace zeb
