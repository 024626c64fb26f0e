#pragma once
// The service table: which URL answers each service of each authorizer and
// environment, in INI form ("[NFe_SVRS_H]", "NfeStatusServico_4.00=https://..."),
// with "Usar" redirections, and the alignment of service versions with the schema files.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nfe/modelo/configuracoes.hpp"
#include "nfe/modelo/excecoes.hpp"
#include "nfe/modelo/uf.hpp"

namespace zeb::nfe {

// The table compiled into the program.
std::string_view ServicosEmbutidos();

// Versions are kept in hundredths (4.00 → 400) so comparisons are exact.
int VersaoParaCentesimos(std::string_view texto);  // not a number: 0
std::string VersaoComoTexto(int centesimos);         // 400 → "4.00"

class TabelaServicos {
 public:
  TabelaServicos() = default;
  // Parses the INI text; `nomeRecurso` is the name shown in failures.
  TabelaServicos(std::string_view texto, std::string nomeRecurso);

  const std::string& NomeRecurso() const { return nomeRecurso_; }
  bool Vazia() const { return secoes_.empty(); }
  bool TemSecao(const std::string& secao) const;
  // Value of one key; empty when the section or key is missing.
  std::string Valor(const std::string& secao, const std::string& chave) const;

  // Value of one service key of a section. `versao` (hundredths) goes in as the
  // requested version and comes out as the version of the key used (0 when none).
  std::string LerServicoChaveDeParams(const std::string& secao, const std::string& servico, int& versao) const;

  struct Servico {
    std::string URL, Servico, SoapAction;
    int Versao = 0;  // of the key found
  };
  // General lookup by model, place (UF or authorizer name), environment and service,
  // following "Usar". Throws EDFeException.
  Servico LerServicoDeParams(const std::string& modelo, const std::string& lugar, TTipoAmbiente ambiente,
                             const std::string& servico, int versaoPedida) const;

 private:
  struct Secao {
    std::string nome;
    std::vector<std::pair<std::string, std::string>> chaves;  // file order
  };
  const Secao* Achar(const std::string& secao) const;

  std::string nomeRecurso_ = "NFeServicos";
  std::vector<Secao> secoes_;
  std::map<std::string, size_t> indice_;  // upper-case name → position
};

// The "*.xsd" files of the schema folder, read once per folder.
class ListaSchemas {
 public:
  // Version (hundredths) of the schema to use for `stem` at most `versaoPedida`; 0 when
  // none. Throws EDFeException when the folder holds no schema file.
  int VersaoSchema(const std::string& pasta, const std::string& stem, int versaoPedida);

 private:
  std::string pasta_;
  bool lida_ = false;
  std::vector<std::string> arquivos_;  // upper case, sorted
};

// Schema stem of a service ("consStatServ" for NfeStatusServico); empty when unknown.
std::string StemSchemaServico(const std::string& servico);

// Text of the table an engine uses: the file named by WebServices.ArquivoServicos
// (must exist), else Arquivos.IniServicos (or "NFeServicos.ini" beside the schema
// folder) when it exists, else the built-in table. `origem` gets the file used
// ("" for the built-in table).
std::string CarregarTextoServicos(const Configuracoes& cfg, std::string* origem = nullptr);

}  // namespace zeb::nfe
