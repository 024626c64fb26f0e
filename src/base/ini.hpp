#pragma once
// A Windows profile (INI) file as the Windows installations write it: Windows-1252,
// CR LF, section and key names compared without regard to case. Writing replaces
// only the keys written; every other line (comments, unknown keys) stays as it was.
#include <string>
#include <vector>

namespace zeb {

class ArquivoIni {
 public:
  // Loads the file when it exists; a missing file reads as empty.
  explicit ArquivoIni(std::string caminho);

  const std::string& Caminho() const { return caminho_; }
  bool Existe() const { return existe_; }

  bool TemChave(const std::string& secao, const std::string& chave) const;
  std::string LerTexto(const std::string& secao, const std::string& chave,
                       const std::string& padrao = {}) const;
  // A value that is not a decimal integer yields the default.
  int LerInteiro(const std::string& secao, const std::string& chave, int padrao) const;
  // Any non-zero integer is true.
  bool LerBooleano(const std::string& secao, const std::string& chave, bool padrao) const;

  void GravarTexto(const std::string& secao, const std::string& chave, const std::string& valor);
  void GravarInteiro(const std::string& secao, const std::string& chave, int valor);
  void GravarBooleano(const std::string& secao, const std::string& chave, bool valor);

  // Writes the file back (owner read/write only: it holds reversible passwords).
  void Salvar() const;

 private:
  // Index of the key line, or -1; secaoFim receives the index after the section's
  // last non-blank line (or -1 when the section is missing).
  int Procurar(const std::string& secao, const std::string& chave, int* secaoFim) const;

  std::string caminho_;
  bool existe_ = false;
  std::vector<std::string> linhas_;  // UTF-8, without line ends
  // The file's own encoding, kept when it is saved: Windows-1252 (the program's own files),
  // UTF-8 as a Linux editor writes it, or UTF-8 with a byte-order mark.
  enum class Codificacao { Ansi, Utf8, Utf8ComMarca } codificacao_ = Codificacao::Ansi;
};

}  // namespace zeb
